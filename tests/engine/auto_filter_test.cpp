// The auto-filter against theory: a low-pass section's gain at its cutoff is its Q, the response
// curve is the design's, the range rules of "Res" and "Gain", scenes that cannot be trusted, the
// built-in LFO moving "Freq" in the master, the master's limiter and real-time safety.

#include <gtest/gtest.h>

#include "BiquadReference.h"
#include "WaveTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/AutoFilter.h"
#include "engine/modulation/WaveGenMod.h"
#include "panels/AutoFilterUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace auto_filter_test
{

using namespace hollowtap::test;

namespace
{
using P = AutoFilterProcessor;

// Amplitude ratios become decibels through 20 log10, so a gain of 2 reads as 6.02 dB, 1 as 0 dB
// and 0 as minus infinity.
double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** An auto-filter whose stages follow at once; configure runs before preparation. */
std::unique_ptr<P> makeFilter (double rate, int block, const std::function<void (P&)>& configure = {})
{
    auto filter = std::make_unique<P>();
    filter->getInputNode().setFadeSpeed (0.0f);
    filter->getOutputNode().setFadeSpeed (0.0f);

    // An empty std::function converts to false, so callers that need no set-up can leave the
    // argument out.
    if (configure)
        configure (*filter);

    filter->prepareToPlay (rate, block);
    return filter;
}

// The cast result is dereferenced unchecked, so the filter's LFO has to be a WaveGenMod. The
// reference refers to the modulator held by the filter and must not outlive it.
WaveGenMod& lfoOf (P& filter)
{
    return *dynamic_cast<WaveGenMod*> (filter.getLFOAutomator().get());
}

/** Runs one block of silence, so that requests raised off the audio thread are carried out. */
void runSilentBlock (P& filter, int n = 64)
{
    // AudioBuffer leaves new samples uninitialised, hence the clear. Tests also use n as elapsed
    // time: 1200 samples at 48 kHz move the glides on by 25 ms.
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    juce::MidiBuffer midi;
    filter.processBlock (buffer, midi);
}

// Reduces the parameter's range to its two bounds, which juce::Range compares with ==.
juce::Range<float> resMaxRange (P& filter)
{
    const auto& r = filter.getControl (P::resIndex).getMaxRange();
    return { r.start, r.end };
}

juce::Range<float> resCurrentRange (P& filter)
{
    const auto& r = filter.getControl (P::resIndex).getCurrentRange();
    return { r.start, r.end };
}

/** A master processor for one test, stepping down before it goes so it writes no settings. */
struct MasterFilter
{
    // The master role is taken inside the configure step of makeFilter, so the settings have
    // arrived and the caller's values are set before prepareToPlay runs. The lambda borrows
    // configure by reference, which holds because makeFilter calls it before returning.
    explicit MasterFilter (double rate, int block, const std::function<void (P&)>& configure = {})
        : filter (makeFilter (rate, block, [&] (P& f)
          {
              f.setAsMasterProcessor (true);
              // The master loads the product's settings first; its parameters are set after that.
              EXPECT_TRUE (pumpUntil ([&] { return f.hasLoadedSettings(); }, eventCeilingMs));
              if (configure)
                  configure (f);
          }))
    {
    }

    ~MasterFilter() { filter->setAsMasterProcessor (false); }

    std::unique_ptr<P> filter;
};

struct AutoFilterTest : SharedStateTest
{
};
} // namespace

//==============================================================================
TEST_F (AutoFilterTest, ParametersSlotsAndSectionStartAsTheFilterDefines)
{
    // The filter is built without prepareToPlay, so the checks below see what construction alone
    // leaves behind.
    P filter;

    EXPECT_EQ (filter.getName(), "AutoFilter");
    EXPECT_EQ (filter.getTypeCode(), 2);
    EXPECT_EQ (filter.getTotalNumInputChannels(), 2);
    EXPECT_EQ (filter.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (filter.getNumParams(), (int) P::numParams);

    // Identifier and displayed name are checked separately because they differ for the LFO rows:
    // "LFOWarp" is shown as "LFO Skew". A null name means that the displayed name is not checked.
    const struct { int index; const char* identifier; const char* name; } rows[] {
        { P::enabledIndex, "intPlugEnabled", nullptr }, { P::mixIndex, "Mix", nullptr },
        { P::freqIndex, "Freq", "Freq" },               { P::resIndex, "Res", "Res" },
        { P::gainIndex, "Gain", "Gain" },               { P::lfoFreqIndex, "LFOFreq", "LFO Freq" },
        { P::lfoAmpIndex, "LFOAmp", "LFO %" },          { P::lfoSkewIndex, "LFOWarp", "LFO Skew" },
        { P::lfoPhaseIndex, "LFOPhase", "LFO Phase" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.identifier);
        auto& p = filter.getControl ((P::ParamIndex) row.index);
        EXPECT_EQ (p.getParameterID(), row.identifier);
        if (row.name != nullptr)
            EXPECT_EQ (p.getName (100), row.name);
    }

    // The proxies share their originals' values.
    EXPECT_EQ (filter.getControl (P::enabledIndex).getParam(), filter.getEnabledParam().getParam());
    // Comparing the results of getParam tests identity rather than equal values: the control and
    // the mix parameter must stand on the same underlying object.
    EXPECT_EQ (filter.getControl (P::mixIndex).getParam(), filter.getMixParam().getParam());
    EXPECT_FLOAT_EQ (filter.getEnabledParam().getParamValue(), 1.0f);

    auto& freq = filter.getControl (P::freqIndex);
    EXPECT_NEAR (freq.getParamValue(), 8000.1f, 0.01f);
    EXPECT_EQ (freq.getUnits(), "Hz");
    EXPECT_NEAR (freq.getNormalisableRange().convertFrom0to1 (0.5f), 800.0f, 0.01f) << "the mel range";

    auto& res = filter.getControl (P::resIndex);
    // The skew expected below is log 0.5 / log (1.99 / 9.99), about 0.43, which is the exponent
    // that puts 2 at half travel. It still follows from 0.01..10 although the constructor has
    // moved the bounds by then.
    EXPECT_FLOAT_EQ (res.getParamValue(), 1.0f);
    // Created over 0.01..10 with 2 at mid travel; the range rules change bounds only.
    EXPECT_NEAR (res.getNormalisableRange().skew, std::log (0.5) / std::log ((2.0 - 0.01) / (10.0 - 0.01)), 1.0e-5);

    auto& gain = filter.getControl (P::gainIndex);
    EXPECT_FLOAT_EQ (gain.getParamValue(), 0.0f);
    EXPECT_EQ (gain.getUnits(), "dB");
    // Half travel is -6 dB and not the arithmetic middle of 0 dB, so this range is skewed as well:
    // -6 lies 18 / 48 = 0.375 of the way up from -24.
    EXPECT_NEAR (gain.getNormalisableRange().convertFrom0to1 (0.5f), -6.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (gain.getNormalisableRange().start, -24.0f);
    EXPECT_FLOAT_EQ (gain.getNormalisableRange().end, 24.0f);

    // Slot 0: the built-in LFO, bound to "Freq" at amount 1; slot 1 blank.
    ASSERT_EQ (filter.getNumMods(), 2);
    EXPECT_EQ (filter.getNumModStates(), 2);
    auto lfo = filter.getLFOAutomator();
    ASSERT_NE (dynamic_cast<WaveGenMod*> (lfo.get()), nullptr);
    EXPECT_EQ (lfo, filter.getMod (0));
    EXPECT_TRUE (lfo->builtIn);
    EXPECT_TRUE (lfo->isEnabled());
    EXPECT_EQ (lfo->baseParam.get(), &freq);
    // The index 0 is the modulator's slot, so this reads the amount with which slot 0 acts on
    // "Freq".
    EXPECT_FLOAT_EQ (freq.getParam()->getModScalar (0), 1.0f);
    EXPECT_EQ (filter.getMod (1)->getType(), AutoMod::blankMod);
    EXPECT_FALSE (filter.getMod (1)->builtIn);
    EXPECT_EQ (filter.getOrCreateModForBase (AutoMod::lfoMod, &freq), lfo) << "the built-in LFO serves Freq";

    // The LFO proxies move the built-in LFO.
    auto& wave = lfoOf (filter);
    filter.getControl (P::lfoAmpIndex).setParamValue (30.0f);
    EXPECT_FLOAT_EQ (wave.amp.getParamValue(), 30.0f);
    filter.getControl (P::lfoFreqIndex).setParamValue (2.5f);
    EXPECT_FLOAT_EQ (wave.freq.getParamValue(), 2.5f);
    EXPECT_EQ (filter.getControl (P::lfoSkewIndex).getParam(), wave.skewParam.getParam());
    EXPECT_EQ (filter.getControl (P::lfoPhaseIndex).getParam(), wave.phase.getParam());

    filter.setLFOEnabled (false);
    EXPECT_FALSE (lfo->isEnabled());

    // The section is expected to point at the filter's own control objects, hence the comparison
    // of addresses below. Replacing a control would leave the section reading the old one.
    auto& band = filter.getBand();
    EXPECT_EQ (band.filterType.load(), FilterBand::lowPass);
    EXPECT_EQ (band.order.load(), 1);
    EXPECT_TRUE (band.enabled.load() && band.set.load());
    EXPECT_EQ (band.freqParam, &freq);
    EXPECT_EQ (band.qParam, &res);
    EXPECT_EQ (band.gainParam, &gain);

    // The test owns the editor that createNativeUI returns. It is declared after the filter and so
    // destroyed before it, which matters because the editor refers to its processor.
    std::unique_ptr<juce::Component> editor (filter.createNativeUI());
    auto* ui = dynamic_cast<AutoFilterUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getProcessor(), &filter);
    EXPECT_EQ (ui->getGraph().getProcessor(), &filter);

    std::unique_ptr<juce::Component> graph (filter.createFilterGraph());
    ASSERT_NE (dynamic_cast<FilterGraph*> (graph.get()), nullptr);
}

// Sends a sine at the cutoff through the filter and compares the settled level with Q raised to
// the number of stages, then compares the drawn curve with an independently computed biquad.
TEST_F (AutoFilterTest, ALowPassPassesItsCutoffWithTheGainOfItsResonancePerStageAndTheCurveIsTheDesign)
{
    constexpr double rate = 44100.0;
    constexpr double cutoff = 1000.0;

    const struct { float q; int order; } rows[] {
        { 1.0f, 1 }, { 0.70710677f, 1 }, { 2.0f, 1 }, { 2.0f, 2 }, { 0.70710677f, 2 }, { 1.5f, 4 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("Q " + juce::String (row.q) + ", order " + juce::String (row.order));

        auto filter = makeFilter (rate, 256, [&] (P& f)
        {
            // The order goes first because it decides how far "Res" may go; the value set last
            // then meets its final range.
            f.setFilterOrder (row.order);
            f.getControl (P::freqIndex).setParamValue ((float) cutoff);
            f.getControl (P::resIndex).setParamValue (row.q);
        });

        // Guards the premise of the row. Had the range rule clipped "Res", the theory below would
        // be worked out for another Q; order 4 allows up to 3, so 1.5 fits.
        ASSERT_FLOAT_EQ (filter->getControl (P::resIndex).getParamValue(), row.q);

        // Past the 50 ms glide and the 441-sample coefficient ramp.
        const size_t n = (size_t) (rate * 0.5);
        const auto x = sine (cutoff, rate, n, 0.25f);
        const auto out = runStereo (*filter, x, x, 256);

        // Equal stages in series multiply their gains, so their decibels add: Q 2 with two stages
        // gives 2 * 6.02 = 12.04 dB, and Q 0.7071 with two stages gives -6.02 dB.
        const double expectedDb = row.order * toDb (row.q);
        // The fit uses the second half, from sample 11025 on. Glide and ramp together last about
        // 2205 + 441 = 2646 samples, so the start-up does not reach the measured part.
        EXPECT_NEAR (toDb (fittedAmplitude (out[0], n / 2, n, cutoff, rate) / 0.25), expectedDb, 0.01);
        EXPECT_NEAR (toDb (fittedAmplitude (out[1], n / 2, n, cutoff, rate) / 0.25), expectedDb, 0.01);

        constexpr int points = 64;
        filter->refreshResponseCurve (points);
        const auto& entries = filter->getBand().magnitudes;
        ASSERT_EQ (entries.size(), points);

        const auto stage = Biquad::lowPass (rate, cutoff, row.q);

        for (int i = 0; i < points; ++i)
        {
            // Entry i stands for the mel position (i + 1) / 64, so the first entry is one step
            // above the bottom of the scale and the last sits at its top.
            const double f = melFrequency ((double) (i + 1) / points);
            // The entries hold attenuation, positive downwards, which explains the minus sign: a
            // resonant peak of +6 dB is stored as -6. The stored values stop at 100 dB, so the
            // theory is capped likewise.
            const double theory = -row.order * toDb (std::abs (stage.response (rate, f)));
            EXPECT_NEAR (entries[i], juce::jmin (theory, 100.0), 0.01) << f << " Hz";
        }

        const auto& path = filter->getFreqResponse();
        // The path advances one unit in x per entry, starting at 0, so 64 points end at 63.
        EXPECT_FLOAT_EQ (path.getBounds().getRight(), (float) (points - 1));

        // Nothing new designed: the curve stays as it is.
        filter->getBand().magnitudes.set (0, 123.0);
        // The planted 123 lies above the cap of 100 dB, so a recalculation could not produce it by
        // chance. Finding it afterwards shows that the second refresh left the entries alone.
        filter->refreshResponseCurve (points);
        EXPECT_EQ (filter->getBand().magnitudes[0], 123.0);
    }
}

// Checks the two effects of type and order on the controls: the upper bound of "Res", and whether
// "Gain" is switched on.
TEST_F (AutoFilterTest, ResRangeAndGainSwitchFollowTypeAndOrder)
{
    auto filter = makeFilter (48000.0, 64);
    auto& gain = filter->getControl (P::gainIndex);

    // The constructor's low-pass of order 1 narrows "Res" from 0.01..10.
    EXPECT_EQ (resMaxRange (*filter), juce::Range<float> (0.1f, 12.0f));
    EXPECT_EQ (resCurrentRange (*filter), juce::Range<float> (0.1f, 12.0f));
    EXPECT_FALSE (gain.isEnabled());

    // In the low-pass, high-pass and shelf rows the upper bound is 12 divided by the order: 12 / 4
    // = 3 and 12 / 8 = 1.5. The other types keep 12 at the orders tried here. "Gain" has two
    // columns because it is set once when the type changes and again when a block designs the
    // section.
    const struct
    {
        int type, order;
        float maxQ;
        bool gainAfterRebuild, gainAfterDesign;
        const char* what;
    } rows[] {
        { 1, 4, 3.0f, false, false, "low-pass of order 4" },
        { 2, 8, 1.5f, false, false, "high-pass of order 8" },
        { 5, 2, 6.0f, false, true, "low shelf of order 2: the design switches its gain on" },
        { 6, 4, 3.0f, false, true, "high shelf of order 4" },
        { 7, 4, 12.0f, true, true, "peak: full range and gain" },
        { 3, 2, 12.0f, true, false, "band-pass: full range, the design switches gain off" },
        { 4, 1, 12.0f, true, false, "notch" },
        { 8, 2, 12.0f, true, true, "the initial peak" },
        { 0, 1, 12.0f, false, false, "type 0 is a low-pass" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The rows run on one filter, so each starts from the state its predecessor left. The
        // checks before the block see the effect of the two setters alone.
        filter->setFilterOrder (row.order);
        filter->setFilterType (row.type);

        // Type 0 is accepted but stored as 1, so readers of filterType find the low-pass under a
        // single number.
        EXPECT_EQ (filter->getBand().filterType.load(), row.type == 0 ? 1 : row.type);
        EXPECT_EQ (resMaxRange (*filter), juce::Range<float> (0.1f, row.maxQ));
        EXPECT_EQ (resCurrentRange (*filter), juce::Range<float> (0.1f, row.maxQ));
        EXPECT_LE (filter->getControl (P::resIndex).getParamValue(), row.maxQ);
        EXPECT_EQ (gain.isEnabled(), row.gainAfterRebuild);

        // Processing a block triggers the design, which may overrule the switch: a shelf goes from
        // off to on here, a band-pass from on to off.
        runSilentBlock (*filter);
        EXPECT_EQ (gain.isEnabled(), row.gainAfterDesign);
    }

    // Types and orders outside the menus' choices change nothing.
    filter->setFilterType (7);
    filter->setFilterOrder (2);

    // Peak with order 2 differs from the starting low-pass of order 1, so a setter that fell back
    // to the defaults would be noticed as well as one that stored the bad value.
    for (int type : { -1, 9, 42 })
        filter->setFilterType (type);
    for (int order : { 0, -3, 9, 16 })
        filter->setFilterOrder (order);

    EXPECT_EQ (filter->getBand().filterType.load(), 7);
    EXPECT_EQ (filter->getBand().order.load(), 2);
}

// Reads the targets and the current values of the section's smoothers, which separates the
// conversion of a parameter from the time it takes to arrive.
TEST_F (AutoFilterTest, GainGlidesTowardItsLinearFactor)
{
    auto filter = makeFilter (48000.0, 64);
    auto& band = filter->getBand();

    // The factor is 10 to the power dB / 20: -24 dB gives 10^-1.2 = 0.0631 and 24 dB gives 15.85.
    // Both ends of the range are included.
    const struct { float dB; float factor; } rows[] {
        { -24.0f, 0.0630957f }, { 0.0f, 1.0f }, { 24.0f, 15.848932f }, { -6.0f, 0.5011872f },
    };

    for (const auto& row : rows)
    {
        filter->getControl (P::gainIndex).setParamValue (row.dB);
        // Setting a parameter is followed by updateFilterParams, which hands the value to the
        // smoother. The target is read because the current value has not moved yet; the tolerance
        // is relative, as the factors span a ratio of about 250.
        filter->updateFilterParams();
        EXPECT_NEAR (band.smoothedGain.getTargetValue(), row.factor, row.factor * 1.0e-5f) << row.dB << " dB";
    }

    // "Res" is held to 0.01..20 and "Freq" taken as it is.
    filter->getControl (P::freqIndex).setParamValue (440.0f);
    // A low-pass of order 1 allows "Res" up to 12, so 5 arrives unclipped.
    filter->getControl (P::resIndex).setParamValue (5.0f);
    filter->updateFilterParams();
    EXPECT_FLOAT_EQ (band.smoothedFreq.getTargetValue(), 440.0f);
    EXPECT_FLOAT_EQ (band.smoothedQ.getTargetValue(), 5.0f);

    // The glide takes 50 ms: half-way after 25 ms of blocks.
    runSilentBlock (*filter, 1200);
    // The glide is linear: from the default 1 to 5, half the time gives 1 + 4 / 2 = 3. The block
    // of 1200 samples also exceeds the 64 the filter was prepared for, and still has to be
    // handled.
    EXPECT_NEAR (band.smoothedQ.getCurrentValue(), 3.0f, 0.01f);
    EXPECT_TRUE (band.paramHasChanged());
    runSilentBlock (*filter, 1200);
    // After 2400 samples, 50 ms at 48 kHz, the value has to land exactly on its target, and
    // paramHasChanged then reports that nothing is moving.
    EXPECT_FLOAT_EQ (band.smoothedQ.getCurrentValue(), 5.0f);
    EXPECT_FALSE (band.paramHasChanged());
}

// Round-trips type and order through a ValueTree, then loads scenes with missing or impossible
// values. Unlike the setters, which ignore bad numbers, loading replaces them with 1.
TEST_F (AutoFilterTest, ScenesKeepTypeAndOrderAndReadUnusableValuesAsOne)
{
    auto filter = makeFilter (48000.0, 64);
    filter->setFilterType (7);
    filter->setFilterOrder (4);

    juce::ValueTree saved ("scene");
    filter->saveScene (saved);
    EXPECT_EQ ((int) saved["filterType"], 7);
    EXPECT_EQ ((int) saved["order"], 4);

    // A second filter does the loading, so the values can reach it only through the tree.
    auto other = makeFilter (48000.0, 64);
    other->loadScene (saved);
    EXPECT_EQ (other->getBand().filterType.load(), 7);
    EXPECT_EQ (other->getBand().order.load(), 4);
    EXPECT_EQ (resMaxRange (*other), juce::Range<float> (0.1f, 12.0f));

    const auto sceneWith = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree ("scene");
        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);
        return tree;
    };

    // Loading must cope with whatever a property holds. Converting NaN or infinity to int is
    // undefined in C++, so such numbers need to be rejected before the conversion.
    const struct { juce::ValueTree scene; const char* what; } rows[] {
        { sceneWith ({}), "no keys" },
        { sceneWith ({ { "filterType", 42 } }), "a type beyond the eight" },
        { sceneWith ({ { "filterType", -3 }, { "order", 0 } }), "order 0 and a negative type" },
        { sceneWith ({ { "filterType", "peak" }, { "order", 9 } }), "text and an order beyond eight" },
        { sceneWith ({ { "filterType", std::numeric_limits<double>::quiet_NaN() },
                       { "order", std::numeric_limits<double>::infinity() } }), "numbers that are not finite" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Peak of order 4 is restored before each row. A loader that merely skipped a bad value
        // would leave 7 and 4 behind and fail the checks.
        other->setFilterType (7);
        other->setFilterOrder (4);
        other->loadScene (row.scene);

        EXPECT_EQ (other->getBand().filterType.load(), 1);
        EXPECT_EQ (other->getBand().order.load(), 1);
        EXPECT_EQ (resMaxRange (*other), juce::Range<float> (0.1f, 12.0f)) << "a low-pass of order 1";
        EXPECT_FALSE (other->getControl (P::gainIndex).isEnabled());

        // The loaded section designs: a sine far below the cutoff passes.
        runSilentBlock (*other);
        EXPECT_GT (other->getBand().coefficientRamps[0][0].getTarget(), 0.0);
    }

    // An "LFO" child is loaded by the built-in LFO.
    auto& lfo = lfoOf (*other);
    juce::ValueTree lfoScene ("LFO");
    // The amount is saved at 30 and then moved to 70, so reading 30 at the end proves that the
    // child was loaded.
    lfo.amp.setParamValue (30.0f);
    lfo.saveScene (lfoScene);
    lfo.amp.setParamValue (70.0f);

    auto withLfo = sceneWith ({});
    withLfo.appendChild (lfoScene, nullptr);
    other->loadScene (withLfo);
    EXPECT_FLOAT_EQ (lfo.amp.getParamValue(), 30.0f);
    EXPECT_EQ (other->getNumMods(), 2) << "no LFO is added for the child";
}

// Processes silence and watches the parameter itself, since the swing shows in the value of "Freq"
// and in the section's target without any input signal.
TEST_F (AutoFilterTest, InTheMasterTheBuiltInLfoSwingsFreqAroundItsValue)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;

    MasterFilter master (rate, block, [] (P& f)
    {
        // setValue takes the normalised position: 0.5 is 800 Hz. An amount of 50 % in bipolar mode
        // then reaches 0.25 to either side, from 0.25 to 0.75 of the travel.
        f.getControl (P::freqIndex).setValue (0.5f);
        f.getControl (P::lfoAmpIndex).setParamValue (50.0f);
    });
    auto& filter = *master.filter;
    auto& lfo = lfoOf (filter);
    lfo.range.setParamValue (1.0f); // bipolar
    // The generator's tables are waited for before the first block, so the extremes collected
    // below belong to the finished wave.
    ASSERT_TRUE (waitForTables (*lfo.getGenerator()));

    auto& freq = filter.getControl (P::freqIndex);
    ASSERT_NEAR (freq.getParamValue(), 800.0f, 0.01f);

    float lowest = 1.0e9f, highest = 0.0f;
    double worstFollow = 0.0;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    // The LFO runs at 1 Hz: a little over a cycle.
    for (int done = 0; done < (int) (rate * 1.2); done += block)
    {
        // The loop makes 57600 / 64 = 900 passes. Covering more than one full cycle means both
        // extremes turn up whatever phase the LFO starts at.
        buffer.clear();
        filter.processBlock (buffer, midi);

        const float f = freq.getParamValue();
        lowest = std::min (lowest, f);
        highest = std::max (highest, f);
        // Compares against the target because the smoothed value itself trails by up to the length
        // of the glide. The difference is relative to the frequency, so low and high cutoffs count
        // alike.
        worstFollow = std::max (worstFollow, std::abs ((double) filter.getBand().smoothedFreq.getTargetValue() - f) / f);
    }

    EXPECT_NEAR (lowest, melFrequency (0.25), melFrequency (0.25) * 0.001);
    EXPECT_NEAR (highest, melFrequency (0.75), melFrequency (0.75) * 0.001);
    // Pins the reference scale to fixed numbers, so a mistake in melFrequency cannot hide by
    // shifting the expectations above.
    EXPECT_NEAR (melFrequency (0.25), 145.26, 0.01);
    EXPECT_NEAR (melFrequency (0.75), 3597.94, 0.01);
    EXPECT_LT (worstFollow, 0.002) << "the section's target follows the modulated Freq";
}

TEST_F (AutoFilterTest, TheMasterLimitsAFullScaleSineAndASubProcessorDoesNot)
{
    constexpr double rate = 48000.0;
    const size_t n = (size_t) (rate * 0.5);
    // At 100 Hz the sine lies far below the default cutoff of about 8 kHz, so the filter passes it
    // almost unchanged and a lower level comes from the limiter.
    const auto x = sine (100.0, rate, n, 1.0f);

    MasterFilter master (rate, 256, [] (P& f) { f.setLFOEnabled (false); });
    EXPECT_FLOAT_EQ (master.filter->getLimiter().getAttack(), 48.0f);
    EXPECT_FLOAT_EQ (master.filter->getLimiter().getRelease(), 4800.0f);

    const auto limited = runStereo (*master.filter, x, x, 256);

    auto sub = makeFilter (rate, 256);
    const auto unlimited = runStereo (*sub, x, x, 256);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        // The peak is taken over the second half, after 250 ms, once the limiter has settled.
        const double masterPeak = peakOf (std::vector<double> (limited[(size_t) ch].begin() + (long) (n / 2), limited[(size_t) ch].end()), 0);
        const double subPeak = peakOf (std::vector<double> (unlimited[(size_t) ch].begin() + (long) (n / 2), unlimited[(size_t) ch].end()), 0);
        // A level of -6 dB is an amplitude of about 0.5. The accepted bands, -7 to -5 and -0.5 to
        // 0.5 dB, do not touch, so the two results cannot be confused.
        EXPECT_NEAR (toDb (masterPeak), -6.0, 1.0);
        EXPECT_NEAR (toDb (subPeak), 0.0, 0.5);
    }
}

// One thread processes blocks without pause while the test thread changes the settings they depend
// on. The output must stay finite and the counted blocks must not allocate.
TEST_F (AutoFilterTest, BlocksAllocateNothingWhileAnotherThreadChangesTypeOrderAndAutomatesRes)
{
    auto filter = makeFilter (48000.0, 512);
    auto& res = filter->getControl (P::resIndex);
    auto& freq = filter->getControl (P::freqIndex);
    auto& gain = filter->getControl (P::gainIndex);

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocated { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // MIDI storage and, further down, the largest audio buffer are reserved before counting
        // starts, so the harness adds no allocations of its own.
        midi.ensureSize (1024);
        // The sizes include a single sample, an odd length and 2048, four times the prepared
        // block.
        const int sizes[] { 512, 17, 1, 300, 2048, 64 };

        const auto run = [&] (int n)
        {
            // The last argument tells setSize to keep its storage when the new size fits, so
            // switching between sizes does not allocate during the count.
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.3f * std::sin (0.03f * (float) (i + 7 * ch)));

            filter->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
        };

        buffer.setSize (2, 2048);

        // Eight blocks of the prepared size run first, which keeps one-time work at the start out
        // of the count.
        for (int i = 0; i < 8; ++i)
            run (512);

        AllocationCounter allocations;

        for (int i = 0; ! stop.load(); ++i)
        {
            run (sizes[i % 6]);
            ++blocks;
        }

        // The count is copied out while the counter still exists; the test thread reads it after
        // the join.
        allocated = allocations.count();
    });

    for (int round = 0; round < 60; ++round)
    {
        // Types run through 1 to 8 and orders through 1, 2, 4 and 8: round 5 gives type 6 with
        // order 2.
        filter->setFilterType (1 + round % 8);
        filter->setFilterOrder (1 << (round % 4));
        // Host automation: the listener hears it on this thread.
        res.setValueNotifyingHost ((float) (round % 10) / 10.0f);
        // The divisors 10, 7 and 5 give the three parameters different cycles, so their
        // combinations keep changing from round to round.
        freq.setValueNotifyingHost ((float) (round % 7) / 7.0f);
        gain.setValueNotifyingHost ((float) (round % 5) / 5.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Thirty blocks take the six sizes through five full turns, even on a machine that scheduled
    // the audio thread late.
    while (blocks.load() < 30)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The thread works on locals captured by reference, so it has to be stopped and joined before
    // they are read or go out of scope.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (allocated.load(), 0u);
}

} // namespace auto_filter_test
