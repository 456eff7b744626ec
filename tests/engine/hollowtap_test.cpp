// The top processor as the plug-in runs it (master, with the base's mix and output stage after its
// own): pre-delay timing, the mix and output law, the composition of the wet chain (band gains,
// "Push", the fixed compressor make-up), latency and tail, whole-percent mix and crossovers through a
// scene, the non-finite guard, long blocks, the stages' displays and real-time safety with any MIDI.

#include <gtest/gtest.h>

#include <functional>

#include "CrossoverModel.h"
#include "ReverbTestSupport.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "content/FactoryContent.h"
#include "support/ResultAssertions.h"
#include "engine/Hollowtap.h"
#include "engine/modulation/MetaMod.h"
#include "panels/CompressorUI.h"
#include "panels/MultiBandEQUI.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>
#include "support/RequestRecorder.h"

namespace hollowtap_test
{

using namespace hollowtap::test;

namespace
{
// Fixture for the tests below, all of which measure a whole processor from outside. A typical test
// takes an instance from makeReverb, sets parameters by name, runs silence through settledOutput
// so that the glides have ended, and then judges the output of runThrough. Instances made here
// stay alive until TearDown, so a test may hold references to several at once. A test that builds
// a HollowtapProcessor of its own and makes it master has to step it down itself.
class Reverb : public SharedStateTest
{
protected:
    /** A master as the plug-in entry makes it, its settings loaded, prepared, with response. The
        fixture owns it; it steps down before it goes, so it writes no settings for later tests. */
    HollowtapProcessor& makeReverb (double rate, int block, const std::vector<float>& response)
    {
        // The reference returned is to the processor on the heap, not to the vector's slot, so it
        // stays valid when a later makeReverb call makes the vector grow.
        auto& reverb = reverbs.emplace_back (std::make_unique<HollowtapProcessor>());
        reverb->setAsMasterProcessor (true);
        reverb->initParams();
        EXPECT_TRUE (pumpUntil ([&] { return reverb->hasLoadedSettings(); }, eventCeilingMs));

        reverb->prepareToPlay (rate, block);

        // The length that counts is the one after trimming and normalising, not the size of the
        // vector passed in. A response that comes down to one sample, as oneTap does, takes a
        // priming step before its load.
        if (trimmedAndNormalised (response).size() == 1)
            EXPECT_TRUE (primeForOneSampleResponse (reverb->getConvolution(), *reverb, rate, block));

        // The wait is given the trimmed length for the same reason: with the raw size it would
        // expect a length that a trimmed response does not have. A test gets its processor back
        // with the response already in place, so its first measured block does not race the load.
        reverb->getConvolution().loadImpulseResponse (monoBuffer (response), rate);
        EXPECT_TRUE (settleResponse (reverb->getConvolution(), *reverb, (int) trimmedAndNormalised (response).size(),
                                     rate, block));
        return *reverb;
    }

    void TearDown() override
    {
        // All instances step down before the first is destroyed, and the base fixture tears down
        // its shared state last, when none of them exists any more.
        for (auto& reverb : reverbs)
            reverb->setAsMasterProcessor (false);

        reverbs.clear();
        SharedStateTest::TearDown();
    }

    // The result of the lookup is dereferenced unchecked, so the name has to be exactly that of an
    // existing parameter, spaces included, as in "Mid Hi".
    static MidiParam& param (HollowtapProcessor& reverb, const char* name) { return *reverb.getParameterByName (name); }

    /** The output of a constant input once every ramp has settled. */
    static float settledOutput (HollowtapProcessor& reverb, float input, double rate)
    {
        // Runs 0.6 s, 28800 samples at 48 kHz, and keeps just the last one. Many tests call it
        // with an input of 0 and drop the result: it then serves to let parameter glides end and
        // to leave the filters and delay lines at rest before a measurement.
        const auto out = runThrough (reverb, std::vector<float> ((size_t) (0.6 * rate), input), [] { return 256; });
        return out.back();
    }

    /** Index of the first sample above a thousandth of the peak. */
    static int onset (const std::vector<float>& y)
    {
        // The threshold is relative, so the wet chain's low level does not matter: a peak of 0.125
        // puts it at 0.000125. Silence has no sample above a threshold of 0 and gives -1, which
        // cannot be mistaken for an onset at sample 0.
        float peak = 0.0f;
        for (auto v : y)
            peak = std::max (peak, std::abs (v));

        for (size_t i = 0; i < y.size(); ++i)
            if (std::abs (y[i]) > 1.0e-3f * peak)
                return (int) i;

        return -1;
    }

    // Held by pointer because tests keep references to the processors while more are added.
    std::vector<std::unique_ptr<HollowtapProcessor>> reverbs;
};

// A response of one sample turns the convolution into a plain gain, so the delay and level
// measured are those of the rest of the chain.
const std::vector<float> oneTap { 1.0f };
} // namespace

TEST_F (Reverb, PreDelayDelaysTheWetSignalByWholeSamplesRoundedUp)
{
    // The third row pins the rounding: 10.01 ms at 48 kHz is 480.48 samples and has to give 481,
    // where rounding to the nearest would give 480. The last row shows that the lag follows the
    // sample rate: 0.2 s times 44100 is 8820.
    struct Row { double rate; float ms; int lag; };
    const Row rows[] = { { 48000.0, 0.0f, 0 }, { 48000.0, 10.0f, 480 }, { 48000.0, 10.01f, 481 }, { 44100.0, 200.0f, 8820 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.ms) + " ms at " + juce::String (row.rate) + " Hz");
        auto* reverb = &makeReverb (row.rate, 256, oneTap);
            param (*reverb, "Mix").setParamValue (100.0f);
        param (*reverb, "PreDelay").setParamValue (row.ms);
        // The new pre-delay settles on silence, so the impulse meets a constant delay and an empty
        // ring.
        settledOutput (*reverb, 0.0f, row.rate);

        // The 0.3 s have to outlast the longest pre-delay in the table, or the onset would fall
        // past the end: 13230 samples at 44.1 kHz against a lag of 8820.
        std::vector<float> impulse ((size_t) (0.3 * row.rate), 0.0f);
        impulse[0] = 1.0f;
        EXPECT_EQ (onset (runThrough (*reverb, impulse, [] { return 256; })), row.lag);
    }
}

TEST_F (Reverb, APreDelaySetWhilePlayingReachesBackIntoWhatPlayedWithoutDelay)
{
    // Without delay the ring is not read back, but it is written all the same: a pre-delay set
    // later plays the wet signal from before it was set, as a chain delayed from the start does.
    // The window compared starts once the equaliser has rung out the difference of the two pasts.
    const double rate = 48000.0;
    const int block = 256, switchBlock = 57, delay = 9600; // 200 ms
    // 0.7 s are 33600 samples, which leaves room for the compared window, whose end is at sample
    // 24192.
    const auto x = noise ((size_t) (0.7 * rate), 0.05f, 72);

    auto& delayedThroughout = makeReverb (rate, block, oneTap);
    auto& delayedLater = makeReverb (rate, block, oneTap);

    // Both instances are settled in the same way and differ in the pre-delay alone.
    for (auto* reverb : { &delayedThroughout, &delayedLater })
    {
        param (*reverb, "Mix").setParamValue (100.0f);
        param (*reverb, "PreDelay").setParamValue (reverb == &delayedThroughout ? 200.0f : 0.0f);
        settledOutput (*reverb, 0.0f, rate);
    }

    const auto reference = runThrough (delayedThroughout, x, [] { return block; });
    int blocks = 0;
    const auto switched = runThrough (delayedLater, x, [&]
    {
        // The callback that supplies the block size also counts the blocks, so the parameter
        // changes between two blocks. With the count starting at 0, the change comes before the
        // block that begins at sample 57 * 256 = 14592.
        if (blocks++ == switchBlock)
            param (delayedLater, "PreDelay").setParamValue (200.0f);
        return block;
    });

    // The window runs from 14592 + 5760 = 20352 up to 14592 + 9600 = 24192. With a delay of 9600
    // samples, the output there was made at samples 10752 to 14591, all before the switch. A later
    // end would take in wet signal made after it and no longer test what the ring kept.
    const int from = switchBlock * block + (int) (0.12 * rate), to = switchBlock * block + delay;
    float peak = 0.0f;

    for (int t = from; t < to; ++t)
    {
        ASSERT_NEAR (switched[(size_t) t], reference[(size_t) t], 1.0e-6f) << t;
        peak = std::max (peak, std::abs (reference[(size_t) t]));
    }

    // Two silent outputs would also agree sample by sample, so the window has to be shown to carry
    // signal.
    EXPECT_GT (peak, 1.0e-3f) << "the window carries the wet signal from before the switch";
}

TEST_F (Reverb, MixAndOutputActOnTheWetChainAndAgainInTheBase)
{
    const double rate = 48000.0;
    auto* reverb = &makeReverb (rate, 256, oneTap);

    // A constant input leaves the wet chain (one tap, band sum, compressor below threshold) as a
    // constant W; measured alone with the dry path closed.
    const float d = 0.1f;
    // At 100 % both mix stages close the dry path, and 0 dB makes both output gains 1, so what
    // comes out is W itself.
    param (*reverb, "Mix").setParamValue (100.0f);
    param (*reverb, "Out").setParamValue (0.0f);
    const float w = settledOutput (*reverb, d, rate);
    // The level is checked loosely, within 2 % of 0.125 times the input. The rows below use the
    // measured W instead of the nominal one, so this tolerance does not enter the much tighter
    // check of the mix law.
    EXPECT_NEAR (w, 0.125f * d, 0.02f * 0.125f * d);

    struct Row { float mixPercent, outDb; };
    const Row rows[] = { { 0.0f, 0.0f },    { 50.0f, 0.0f },   { 50.0f, -6.0f },
                         { 25.0f, 3.0f },   { 85.0f, -12.0f }, { 100.0f, -20.0f },
                         { 100.0f, -80.0f } }; // the lowest "Out": the gain acts twice

    for (const auto& row : rows)
    {
        param (*reverb, "Mix").setParamValue (row.mixPercent);
        param (*reverb, "Out").setParamValue (row.outDb);

        const float m = row.mixPercent / 100.0f;
        const float g = std::pow (10.0f, row.outDb / 20.0f);
        // The inner bracket is the chain's own mix, scaled by its gain; the base then mixes that
        // with the dry input by the same m and applies g again. At 50 % and 0 dB, with d = 0.1 and
        // W near 0.0125, the inner mix is 0.05625 and the result 0.028125 + 0.05 = 0.078125. At
        // 100 % and -20 dB the dry terms vanish and W is scaled by 0.1 * 0.1 = 0.01.
        const float expected = g * (m * g * ((1.0f - m) * d + m * w) + (1.0f - m) * d);
        EXPECT_NEAR (settledOutput (*reverb, d, rate), expected, 1.0e-4f * d) << row.mixPercent << " %, " << row.outDb << " dB";
    }
}

TEST_F (Reverb, TheCompressorRunsWithoutMakeUpWhateverSetsIt)
{
    const double rate = 48000.0;
    auto* reverb = &makeReverb (rate, 256, oneTap);
    param (*reverb, "Mix").setParamValue (100.0f);
    // The reference is taken before the make-up is touched, with the same input as the block that
    // follows.
    const float unchanged = settledOutput (*reverb, 0.1f, rate);

    auto& postGain = reverb->getCompressor().getParam (CompressorProcessor::postGainIndex);
    postGain.setParamValue (12.0f);
    // One block has to be enough: at its end the parameter reads 0 again and the level has not
    // moved. If 12 dB of make-up came through, the output would be about four times as high.
    const auto block = runThrough (*reverb, std::vector<float> (256, 0.1f), [] { return 256; });

    EXPECT_FLOAT_EQ (postGain.getParamValue(), 0.0f);
    EXPECT_NEAR (block.back(), unchanged, 1.0e-6f);
}

// Dry and wet are timed one after the other, each with the other path closed by the mix. The wet
// part relies on a fresh master having no pre-delay, since the test sets none.
TEST_F (Reverb, TheDrySignalLeavesAtOnceAndTheWetSignalAtTheReportedLatency)
{
    const double rate = 48000.0;
    auto* reverb = &makeReverb (rate, 256, oneTap);
    EXPECT_EQ (reverb->getLatencySamples(), 0);

    std::vector<float> impulse (2048, 0.0f);
    impulse[0] = 1.0f;

    param (*reverb, "Mix").setParamValue (0.0f);
    settledOutput (*reverb, 0.0f, rate);
    auto dry = runThrough (*reverb, impulse, [] { return 256; });
    EXPECT_FLOAT_EQ (dry[0], 1.0f);
    EXPECT_EQ (onset (dry), 0);

    // The run of silence also clears what the dry impulse left in the wet chain, which was fed
    // while its output was closed.
    param (*reverb, "Mix").setParamValue (100.0f);
    settledOutput (*reverb, 0.0f, rate);
    EXPECT_EQ (onset (runThrough (*reverb, impulse, [] { return 256; })), reverb->getLatencySamples());
}

TEST_F (Reverb, NothingIsHeardAfterTheFixedTailEvenWithTheLongestResponse)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);

        // Three seconds of noise decaying to just above the engine's trim level at its very end, read
        // from a file as a preset's response would be.
        auto response = noise ((size_t) (ConvolutionProcessor::maxResponseSeconds * rate), 1.0f, 21);
        // Each sample is first moved to a magnitude between 0.5 and 1 with its sign kept, then
        // scaled by an envelope that falls from 1 to about 1/2000. The last samples thus stay near
        // 0.00025 or above. Plain noise could end on samples close to zero, which trimming would
        // take off, and the wait below expects the full length.
        for (size_t i = 0; i < response.size(); ++i)
            response[i] = (response[i] < 0.0f ? -1.0f : 1.0f) * (0.5f + 0.5f * std::abs (response[i]))
                          * (float) std::exp (-std::log (2.0e3) * (double) i / (double) response.size());

        const auto file = root.getChildFile ("longest.wav");
        ASSERT_TRUE (writeFloatWav (file, monoBuffer (response), rate));

        auto* reverb = &makeReverb (rate, 512, oneTap);
        // Read while the one-sample response is loaded, so that the comparison after the long load
        // shows that the tail does not depend on the response.
        const double reported = reverb->getTailLengthSeconds();

        reverb->getConvolution().loadImpulseFromFile (file);
        ASSERT_TRUE (settleResponse (reverb->getConvolution(), *reverb, (int) response.size(), rate, 512));
        EXPECT_EQ (reverb->getTailLengthSeconds(), reported) << "a load never changes what the host was told";

        // Everything that can lengthen or lift the tail is turned up together: 200 ms of
        // pre-delay, 6 dB on the four bands, a crossover at 20 Hz, whose filters ring for long,
        // and the compressor's lookahead. The reported tail has to cover the sum of them.
        param (*reverb, "Mix").setParamValue (100.0f);
        param (*reverb, "PreDelay").setParamValue (200.0f);
        for (const auto* band : { "Hi", "Mid Hi", "Mid", "Lo" })
            param (*reverb, band).setParamValue (6.0f);
        reverb->getEqualiser().getControlParameter (MultiBandEQProcessor::freqLoIndex)->setParamValue (20.0f);
        reverb->getCompressor().getParam (CompressorProcessor::lookaheadIndex).setParamValue (10.0f);
        settledOutput (*reverb, 0.0f, rate);

        auto input = noise ((size_t) (0.5 * rate), 0.5f, 22);
        const size_t noiseEnd = input.size();
        // The silence goes on for half a second beyond the reported tail, so there is output left
        // in which a tail that is too long would show.
        input.resize (noiseEnd + (size_t) ((reported + 0.5) * rate), 0.0f);
        const auto output = runThrough (*reverb, input, [] { return 512; });

        float after = 0.0f, nearTheEnd = 0.0f;
        // The start is rounded up to a whole sample, so that no sample still inside the reported
        // tail is counted as coming after it.
        for (size_t i = noiseEnd + (size_t) std::ceil (reported * rate); i < output.size(); ++i)
            after = std::max (after, std::abs (output[i]));
        // With 200 ms of pre-delay the end of a three-second response lies 3.2 s after the noise
        // stops, so the stretch from 3.0 to 3.1 s still carries it. Without this check a response
        // cut short would pass the silence test above.
        for (size_t i = noiseEnd + (size_t) (3.0 * rate); i < noiseEnd + (size_t) (3.1 * rate); ++i)
            nearTheEnd = std::max (nearTheEnd, std::abs (output[i]));

        EXPECT_LT (after, 1.0e-7f);
        EXPECT_GT (nearTheEnd, 1.0e-6f) << "the response really lasts three seconds";
    }
}

TEST_F (Reverb, ANewInstanceIsItsDefaultPresetWhenConstructed)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    // Built directly instead of by makeReverb, which would wait for the settings: the checks that
    // follow have to hold straight after the constructor, with no events pumped.
    HollowtapProcessor reverb;

    EXPECT_EQ (reverb.getCurrentPresetName(), FactoryContent::defaultPresetName());
    EXPECT_EQ (reverb.getProgramName (0), FactoryContent::defaultPresetName());
    EXPECT_FALSE (reverb.isSceneInFlight());
    EXPECT_FALSE (reverb.getEqualiser().isSceneInFlight());

    // The first preset in the list is the default one. The tolerance is 0.001 for values up to 1
    // and a thousandth of the value above that, so 0.2 for a value of 200.
    for (const auto& [name, plain] : FactoryContent::presets().front().parameters)
        EXPECT_NEAR (param (reverb, name.toRawUTF8()).getParamValue(), plain, 1.0e-3f * std::max (1.0f, std::abs (plain))) << name;

    // The first block plays the preset, while the settings still load: the same as an instance that
    // has settled, neither dry nor all wet.
    HollowtapProcessor settled;
    settled.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled.hasLoadedSettings(); }, eventCeilingMs));
    // From here to the comparison no events are pumped for this instance, and it gets no run of
    // silence either. Its first block is the one that carries the impulse.
    reverb.setAsMasterProcessor (true);

    for (auto* r : { &reverb, &settled })
        r->prepareToPlay (48000.0, 256);
    settledOutput (settled, 0.0f, 48000.0);

    std::vector<float> impulse (4800, 0.0f);
    impulse[0] = 1.0f;
    const auto first = runThrough (reverb, impulse, [] { return 256; });
    const auto reference = runThrough (settled, impulse, [] { return 256; });

    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_NEAR (first[i], reference[i], 1.0e-6f) << "sample " << i;

    // These two are locals that TearDown does not know of, so they step down here, before they go
    // out of scope.
    for (auto* r : { &reverb, &settled })
        r->setAsMasterProcessor (false);
}

TEST_F (Reverb, BlocksWhileTheSettingsLoadKeepTheWetPart)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    HollowtapProcessor loading, loaded;

    loaded.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpUntil ([&] { return loaded.hasLoadedSettings(); }, eventCeilingMs));

    {
        // The settings load holds the preset lock for its whole run: holding it here keeps the load
        // under way while the blocks run.
        const juce::ScopedLock held (loading.presetLock);
        loading.setAsMasterProcessor (true);
        // Asserted before the blocks and again after them: the two together show that the load was
        // under way for the whole run, without which the comparison would prove nothing.
        ASSERT_TRUE (loading.isLoading());

        for (auto* r : { &loading, &loaded })
            r->prepareToPlay (48000.0, 256);

        // The same 4096 samples, 16 blocks, go through both instances from their first block on,
        // so a difference can come from the pending load alone.
        const auto input = noise (4096, 0.5f, 40);
        const auto during = runThrough (loading, input, [] { return 256; });
        const auto without = runThrough (loaded, input, [] { return 256; });
        ASSERT_TRUE (loading.isLoading());

        for (size_t i = 0; i < during.size(); ++i)
            ASSERT_NEAR (during[i], without[i], 1.0e-6f) << "sample " << i;
    }

    // This wait has to stand outside the scope above: with the preset lock still held the load
    // could not finish, and the wait would run to its ceiling.
    EXPECT_TRUE (pumpUntil ([&] { return loading.hasLoadedSettings(); }, eventCeilingMs));

    for (auto* r : { &loading, &loaded })
        r->setAsMasterProcessor (false);
}

TEST_F (Reverb, MixTakesWholePercentsFromTheFirstSceneLoadOn)
{
    auto* reverb = &makeReverb (48000.0, 256, oneTap);
    auto& mix = param (*reverb, "Mix");

    mix.setParamValue (42.4f);
    EXPECT_NEAR (mix.getParamValue(), 42.4f, 1.0e-4f);
    // The state is taken while "Mix" still holds 42.4, before a scene has been loaded. The second
    // restore therefore brings in a fraction that the parameter has to snap by itself.
    const auto state = hostStateOf (*reverb);

    restoreHostState (*reverb, state);
    ASSERT_TRUE (waitUntilSceneApplied (*reverb));

    // 57.6 tells truncation from rounding, which would give 58. The restored 42.4 could not, as
    // both ways lead to 42.
    mix.setParamValue (57.6f);
    EXPECT_FLOAT_EQ (mix.getParamValue(), 57.0f) << "whole percents, truncated";

    restoreHostState (*reverb, state);
    ASSERT_TRUE (waitUntilSceneApplied (*reverb));
    EXPECT_FLOAT_EQ (mix.getParamValue(), 42.0f) << "a restored value snaps too";
}

TEST_F (Reverb, ANonFiniteBlockIsSilencedAndTheChainRecovers)
{
    const double rate = 48000.0;
    // A response of 2000 samples gives the chain a long memory, in which a non-finite value could
    // live on for many blocks after the one that brought it.
    auto* reverb = &makeReverb (rate, 256, noise (2000, 1.0f, 30));
    param (*reverb, "Mix").setParamValue (100.0f);
    settledOutput (*reverb, 0.0f, rate);

    struct Row { const char* shows; int channel; float value; };
    const Row rows[] = { { "NaN in the right channel", 1, std::numeric_limits<float>::quiet_NaN() },
                         { "infinity in the left channel", 0, std::numeric_limits<float>::infinity() } };

    for (const auto& row : rows)
    {
        // Both rows use the same processor, so the count is read afresh for each and compared by
        // its increase.
        const int before = reverb->getSilencedBlockCount();
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        // A single bad sample in one channel is enough to have the block counted as silenced, and
        // both channels are then checked, since the fault must not reach the other one.
        block.setSample (row.channel, 10, row.value);
        juce::MidiBuffer midi;
        reverb->processBlock (block, midi);

        EXPECT_EQ (reverb->getSilencedBlockCount(), before + 1) << row.shows;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << row.shows;

        // The recovery run is 16 blocks of finite input. It has to be finite and audible, and the
        // count must stay where the bad block left it: a chain that kept the bad value would have
        // its later blocks silenced too.
        std::vector<float> impulse (4096, 0.0f);
        impulse[0] = 0.5f;
        const auto after = runThrough (*reverb, impulse, [] { return 256; });
        float peak = 0.0f;
        for (auto y : after)
        {
            ASSERT_TRUE (std::isfinite (y)) << row.shows;
            peak = std::max (peak, std::abs (y));
        }
        EXPECT_GT (peak, 1.0e-3f) << row.shows << ": the reverb plays again";
        EXPECT_EQ (reverb->getSilencedBlockCount(), before + 1) << row.shows;
    }
}

TEST_F (Reverb, TheSceneNamesTheResponseFileAndTheUploadSendsIt)
{
    const auto file = root.getChildFile ("Hall.wav");
    ASSERT_TRUE (writeFloatWav (file, monoBuffer (noise (4800, 0.5f, 40)), 48000.0));

    // Declared ahead of the processor and so destroyed after it.
    RequestRecorder recorded;
    HollowtapProcessor reverb;
    juce::ValueTree scene ("Hollowtap");
    reverb.saveScene (scene);
    // A scene saved with no response file loaded carries no "convFile" at all, not an empty one.
    EXPECT_FALSE (scene.hasProperty ("convFile"));

    reverb.loadImpulseFromFile (file);
    reverb.saveScene (scene);
    EXPECT_EQ (scene["convFile"].toString(), file.getFullPathName());
    EXPECT_TRUE (scene.getChildWithName (reverb.getEqualiser().getPlugID()).isValid()) << "the equaliser's scene rides along";

    // Drops whatever was recorded up to here, so that the counts below belong to the uploads
    // alone.
    recorded.clear (reverb.getWebClient());
    reverb.uploadAssets (false);
    EXPECT_TRUE (recorded.of (reverb.getWebClient()).empty()) << "nobody is signed in to own the upload";

    // An "id" in the user data is what makes the same call send a request this time. The data is
    // reached through a static function, so it is not tied to this processor.
    API_Adaptor::getUserData().setProperty ("id", 1, nullptr);
    reverb.uploadAssets (false);
    const auto requests = recorded.of (reverb.getWebClient());
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].file, file);
    EXPECT_EQ (requests[0].type, API_Adaptor::fileUpload);
    EXPECT_FALSE (requests[0].blocking) << "queued, as the caller asked";
    EXPECT_EQ (requests[0].fields["pack"], "Hollowtap");
}

TEST_F (Reverb, BlocksDoNotAllocateWithAnyMidiEvenWhileAResponseArrives)
{
    const double rate = 48000.0;
    auto& reverb = makeReverb (rate, 512, noise (3000, 1.0f, 50));
    param (reverb, "Mix").setParamValue (60.0f);
    param (reverb, "PreDelay").setParamValue (25.0f);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto input = noise (512, 0.5f, 51);

    // A round is four blocks of different lengths with one kind of MIDI, which makes 240 blocks in
    // all. New responses come in rounds 0, 10, 20, 30, 40 and 50, each with a length and a seed of
    // its own.
    for (int round = 0; round < 60; ++round)
    {
        // Every tenth block a new response waits in the mailbox, so the hand-over to the engine
        // happens inside a counted block.
        if (round % 10 == 0)
            reverb.getConvolution().loadImpulseResponse (monoBuffer (noise (2000 + (size_t) round, 1.0f, (unsigned) round)), rate);

        for (const int n : { 512, 100, 1, 333 })
        {
            // The last argument lets the buffer keep its memory when it shrinks. The data is not
            // kept, so the input is copied in anew for each length.
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input.data(), n);

            // Every kind of MIDI in turn, system exclusive and an event on every sample among them.
            const auto kind = everyBlockMidi[(size_t) round % std::size (everyBlockMidi)];
            fillBlockMidi (midi, kind, n);

            // The counter starts after the buffer and the MIDI have been filled, so the test's own
            // allocations stay out of the count, and it is read before the failure message is
            // built.
            AllocationCounter allocations;
            reverb.processBlock (block, midi);
            ASSERT_EQ (allocations.count(), 0u) << "round " << round << ", " << n << " samples, " << describe (kind);
        }

        // Gives other threads time between rounds, so that a response can arrive while blocks are
        // still being played.
        juce::Thread::sleep (1);
    }
}

TEST_F (Reverb, TheBandGainsShapeTheWetSignalByTheCrossoverLaw)
{
    const double rate = 48000.0;
    auto& reverb = makeReverb (rate, 256, oneTap);
    param (reverb, "Mix").setParamValue (100.0f);

    // The order from low to high is shared by the names, the decibels and the linear gains handed
    // to the model; changing one of them means changing all.
    const char* bands[] { "Lo", "Mid", "Mid Hi", "Hi" };
    const std::array<double, 4> gainsDb { -6.0, 0.0, 4.0, -12.0 };
    std::array<double, 4> gains {};

    for (size_t b = 0; b < 4; ++b)
    {
        param (reverb, bands[b]).setParamValue ((float) gainsDb[b]);
        // The model takes linear gains: -6 dB is about 0.501, 4 dB about 1.585 and -12 dB about
        // 0.251.
        gains[b] = std::pow (10.0, gainsDb[b] / 20.0);
    }

    settledOutput (reverb, 0.0f, rate); // the gains glide on silence

    // Quiet enough that the compressor leaves it alone; the one tap scales by the engine's 0.125.
    const auto x = noise (9600, 0.05f, 61);
    const auto out = runThrough (reverb, x, [] { return 256; });

    auto& eq = reverb.getEqualiser();
    // The crossover frequencies are read from the equaliser, so the model follows whatever values
    // the instance starts with. After the run of silence the real filters are at rest, and so the
    // outputs can be compared from sample 0.
    const CrossoverModel model { rate, eq.getControlParameter (MultiBandEQProcessor::freqLoIndex)->getParamValue(),
                                 eq.getControlParameter (MultiBandEQProcessor::freqHiIndex)->getParamValue() };
    auto expected = model.sum (x, gains);
    for (auto& y : expected)
        y *= 0.125;

    // The largest error allowed is a thousandth of the expected peak, 60 dB below it.
    EXPECT_LT (maxDifference (out, expected, 0), 1.0e-3 * peakOf (expected, 0));
}

TEST_F (Reverb, PushRaisesTheCompressorsInputByItsDecibels)
{
    const double rate = 48000.0;
    auto& reverb = makeReverb (rate, 256, oneTap);
    param (reverb, "Mix").setParamValue (100.0f);

    // Below the threshold before and after, so the compressor passes its input at unity.
    const float before = settledOutput (reverb, 0.01f, rate);
    // The new value shows in the compressor's input gain at once, with no block in between; the
    // level follows once the gain has settled.
    param (reverb, "Push").setParamValue (6.0f);
    EXPECT_FLOAT_EQ (reverb.getCompressor().getParam (CompressorProcessor::preGainIndex).getParamValue(), 6.0f);

    const float after = settledOutput (reverb, 0.01f, rate);
    // Taking the ratio cancels the engine's 0.125 and the band sum, which are the same in both
    // runs. 6 dB is a factor of about 1.995.
    EXPECT_NEAR (after / before, std::pow (10.0f, 6.0f / 20.0f), 1.0e-4f);
}

TEST_F (Reverb, TheEqualisersCrossoversTravelWithTheTopProcessorsScene)
{
    auto& source = makeReverb (48000.0, 256, oneTap);
    auto& eq = source.getEqualiser();
    eq.getControlParameter (MultiBandEQProcessor::freqLoIndex)->setParamValue (350.0f);
    eq.getControlParameter (MultiBandEQProcessor::freqHiIndex)->setParamValue (5000.0f);
    const auto state = hostStateOf (source);

    auto& target = makeReverb (48000.0, 256, oneTap);
    restoreHostState (target, state);
    // The waits follow the order of the hand-over. Until the top processor has applied its scene,
    // the equaliser may not have its part yet, and a wait on the equaliser alone could end too
    // early.
    ASSERT_TRUE (waitUntilSceneApplied (target));

    // The top processor hands the equaliser its part, which the equaliser applies in turn.
    auto& restored = target.getEqualiser();
    ASSERT_TRUE (waitUntilSceneApplied (restored));
    EXPECT_NEAR (restored.getControlParameter (MultiBandEQProcessor::freqLoIndex)->getParamValue(), 350.0f, 0.01f);
    EXPECT_NEAR (restored.getControlParameter (MultiBandEQProcessor::freqHiIndex)->getParamValue(), 5000.0f, 0.1f);
}

TEST_F (Reverb, ALongBlockGivesWhatItsPreparedSizePiecesGive)
{
    const double rate = 48000.0;
    const auto response = noise (4000, 1.0f, 70);
    const auto x = noise (4000, 0.4f, 71);

    // The road cuts a long block into pieces of the prepared size from its start on.
    const struct { int longBlock; std::vector<int> pieces; } rows[] {
        { 1024, { 256, 256, 256, 256 } },
        { 1000, { 256, 256, 256, 232 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.longBlock);
        // Both are prepared for 256 samples, so the long blocks exceed what the processor was told
        // to expect.
        auto& whole = makeReverb (rate, 256, response);
        auto& pieces = makeReverb (rate, 256, response);

        for (auto* reverb : { &whole, &pieces })
        {
            param (*reverb, "Mix").setParamValue (70.0f);
            param (*reverb, "PreDelay").setParamValue (3.0f);
            settledOutput (*reverb, 0.0f, rate);
        }

        const auto fromLong = runThrough (whole, x, [&] { return row.longBlock; });
        size_t next = 0;
        // The list of pieces is repeated from its start, so its sum has to equal the long block,
        // or the two runs would drift apart.
        const auto fromPieces = runThrough (pieces, x, [&] { return row.pieces[next++ % row.pieces.size()]; });

        ASSERT_EQ (fromLong.size(), fromPieces.size());
        // The tolerance is close to the resolution of a float: the two ways are meant to do the
        // same arithmetic, not just to sound alike.
        for (size_t i = 0; i < fromLong.size(); ++i)
            ASSERT_NEAR (fromLong[i], fromPieces[i], 1.0e-7f) << i;
    }
}

TEST_F (Reverb, TheStagesFeedTheirMetersAndStreamsOnlyWhileADisplayOfThemIsOpen)
{
    const double rate = 48000.0;
    auto& reverb = makeReverb (rate, 256, oneTap);
    param (reverb, "Mix").setParamValue (100.0f);

    auto& compressor = reverb.getCompressor();
    auto& equaliser = reverb.getEqualiser();
    auto& detectorAnalyser = compressor.getDetectorEQ().getInputAnalyser().getPipe();
    auto& equaliserAnalyser = equaliser.getAnalyser().getPipe();

    // Empties a stream and reports whether it is empty afterwards. What is waiting has to fit the
    // scratch of 100000 samples, far more than the 2560 that one call of play puts through.
    const auto drained = [] (auto& source)
    {
        std::vector<float> scratch (100000);
        source.readFrom (scratch.data(), source.getNumReady());
        return source.getNumReady() == 0;
    };
    const auto drainedPipe = [] (FFTProcessor::FFT_DataPipe& pipe)
    {
        // At least one element, so that an empty pipe still gets a valid pointer.
        std::vector<float> scratch ((size_t) juce::jmax (1, pipe.getNumReady()));
        pipe.drain (scratch.data(), pipe.getNumReady());
        return pipe.getNumReady() == 0;
    };
    // Ten blocks of 256 samples, fixed so that the count of samples in a stream can be checked
    // exactly.
    const auto play = [&] { runThrough (reverb, noise (2560, 0.5f, 81), [] { return 256; }); };

    const auto nothingFed = [&]
    {
        return compressor.transferLevel->getNumReady() == 0 && equaliserAnalyser.getNumReady() == 0
               && detectorAnalyser.getNumReady() == 0 && compressor.getOutputNode().getLevelStream (0)->getNumReady() == 0;
    };

    // Starts from empty streams, so that anything found after the next run was fed during that
    // run.
    ASSERT_TRUE (drained (*compressor.transferLevel));
    ASSERT_TRUE (drained (*compressor.getOutputNode().getLevelStream (0)));
    ASSERT_TRUE (drainedPipe (equaliserAnalyser));
    ASSERT_TRUE (drainedPipe (detectorAnalyser));

    play();
    EXPECT_TRUE (nothingFed()) << "no display is open";
    EXPECT_EQ (compressor.getOutputNode().getOutputLevel (-1), 0.0f);
    EXPECT_EQ (reverb.getOutputNode().getOutputLevel (-1), 0.0f) << "no editor is open";

    {
        // The editor feeds the master's own meters, and no stage's.
        DisplayUse editor (&reverb);
        play();
        EXPECT_GT (reverb.getOutputNode().getOutputLevel (-1), 0.0f);
        EXPECT_GT (reverb.getInputNode().getOutputLevel (-1), 0.0f);
        EXPECT_TRUE (nothingFed());
    }

    {
        // Opening the compressor's panel feeds the compressor and the processors it runs; the
        // equaliser's panel feeds the equaliser.
        CompressorUI compressorPanel (&compressor);
        MultiBandEQ_UI equaliserPanel (&equaliser);
        play();

        EXPECT_GT (compressor.transferLevel->getNumReady(), 0);
        // An exact count, which holds because the stream was empty before: the 2560 samples of
        // this run, with nothing skipped and nothing left over.
        EXPECT_EQ (compressor.getOutputNode().getLevelStream (0)->getNumReady(), 2560) << "every sample played";
        EXPECT_GT (compressor.getOutputNode().getOutputLevel (-1), 0.0f);
        EXPECT_GT (detectorAnalyser.getNumReady(), 0);
        EXPECT_GT (equaliserAnalyser.getNumReady(), 0);
    }

    // What the open panels let in is still waiting after they close. It has to be taken out first,
    // or the last check would count it as newly fed.
    ASSERT_TRUE (drained (*compressor.transferLevel));
    ASSERT_TRUE (drained (*compressor.getOutputNode().getLevelStream (0)));
    ASSERT_TRUE (drainedPipe (equaliserAnalyser));
    ASSERT_TRUE (drainedPipe (detectorAnalyser));

    play();
    EXPECT_TRUE (nothingFed()) << "the panels are closed again";
}

TEST_F (Reverb, AMetaModulatorOnPreDelayDelaysTheResponseByTheModulatedTime)
{
    // "PreDelay" is skewed so that the middle of its travel is 15 ms: a meta modulator at 50 % with
    // amount 1 on a pre-delay at 0 plays it at 15 ms, 720 samples at 48 kHz.
    auto& reverb = makeReverb (48000.0, 256, oneTap);
    param (reverb, "Mix").setParamValue (100.0f);
    auto& preDelay = param (reverb, "PreDelay");
    preDelay.setParamValue (0.0f);

    reverb.setMod (0, AutoMod::metaMod);
    // The cast is to a reference, so a modulator of another type in slot 0 throws and fails the
    // test instead of going on with a bad pointer.
    dynamic_cast<MetaMod&> (*reverb.getMod (0)).meta.setParamValue (50.0f);
    // The amount belongs to slot 0, the one the modulator was put in. The modulator at 50 % times
    // an amount of 1 adds 0.5 to a normalised value of 0, which is the middle of the travel; the
    // parameter's own setting stays at 0 ms.
    preDelay.getParam()->setModScalar (0, 1.0f);
    settledOutput (reverb, 0.0f, 48000.0);

    std::vector<float> impulse ((size_t) (0.3 * 48000.0), 0.0f);
    impulse[0] = 1.0f;
    EXPECT_EQ (onset (runThrough (reverb, impulse, [] { return 256; })), 720);
}

TEST_F (Reverb, WithNoModulatorAChangeOfAParametersSkewOrIntegerRuleReachesItsValueAtTheNextBlock)
{
    // The modulation pass has nothing to do while no modulator runs and no parameter changes; a
    // change of how a parameter reads its normalised value is such a change.
    auto& reverb = makeReverb (48000.0, 256, oneTap);
    auto& preDelay = param (reverb, "PreDelay");
    auto* value = preDelay.getParam();
    ASSERT_NE (value, nullptr);

    const auto block = [&reverb]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        reverb.processBlock (buffer, midi);
    };

    // Compares the value that the blocks read with the one its normalised position gives under the
    // rule now in force. The comparison is exact, since the same computation should have produced
    // both.
    const auto settles = [&]
    {
        const float expected = preDelay.modulatedPlainValue (value->getNormalisedValue(), 0.0f);
        return value->getValue() == expected;
    };

    // Not a whole number, so that the rule for whole numbers has something to change.
    preDelay.setParamValue (20.37f);
    block();
    block();
    ASSERT_TRUE (settles());

    // The rows build on each other: the second one acts on the value as the new skew has left it.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } rows[] = {
        { "a new skew", [&] { value->setSkewFactor (0.5); } },
        { "whole numbers only", [&] { value->setIntegerOnly (true); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const float before = value->getValue();
        row.change();
        // The change by itself must leave the old value standing, which shows that it is the next
        // block that brings it up to date.
        EXPECT_FALSE (settles()) << "the change moves the value the parameter reads";
        block();
        EXPECT_TRUE (settles());
        // Without this a change with no effect on the value would pass, since the old value would
        // then also be the right one.
        EXPECT_NE (value->getValue(), before);
    }
}

TEST_F (Reverb, EveryFactoryPresetLoadsUnmarkedAndARealEditMarksIt)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    HollowtapProcessor reverb;
    // A preset counts as loaded when its name is current and both the top processor and its
    // equaliser are idle. The equaliser applies its part on its own, so a check of the top
    // processor alone could look at a half-loaded preset.
    const auto loaded = [&] (const juce::String& name)
    {
        reverb.loadPreset (name, false);
        return pumpUntil ([&] { return reverb.getCurrentPresetName() == name && ! reverb.isSceneInFlight() && ! reverb.isLoading()
                                       && ! reverb.getEqualiser().isSceneInFlight() && ! reverb.getEqualiser().isLoading(); },
                          eventCeilingMs);
    };
    EXPECT_FALSE (reverb.isStateModified()) << "the default preset at the first opening";

    for (const auto& preset : FactoryContent::presets())
    {
        ASSERT_TRUE (loaded (preset.name));
        EXPECT_FALSE (reverb.isStateModified()) << preset.name << " just loaded";

        // The project saved and reopened unchanged.
        HollowtapProcessor reopened;
        restoreHostState (reopened, hostStateOf (reverb));
        ASSERT_TRUE (pumpUntil ([&] { return ! reopened.isSceneInFlight() && ! reopened.isLoading()
                                             && ! reopened.getEqualiser().isSceneInFlight(); }, eventCeilingMs));
        EXPECT_FALSE (reopened.isStateModified()) << preset.name << " reopened";
    }

    auto& mix = param (reverb, "Mix");
    auto& lo = param (reverb, "Lo");

    const std::pair<const char*, std::function<void()>> edits[] {
        { "Mix", [&] { mix.setParamValue (mix.getParamValue() > 50.0f ? 40.0f : 58.0f); } },
        { "Lo, an equaliser band", [&] { lo.setParamValue (lo.getParamValue() - 2.6f); } },
        { "three modulators added", [&] { reverb.setNumMods (reverb.getNumMods() + 3); } },
    };

    int next = 0;

    for (const auto& [what, edit] : edits)
    {
        // Each edit starts from a fresh load, of another preset than the one playing.
        ASSERT_TRUE (loaded (FactoryContent::presets()[(size_t) (next++ % 2)].name));
        ASSERT_FALSE (reverb.isStateModified());
        edit();
        EXPECT_TRUE (reverb.isStateModified()) << what;
    }
}

} // namespace hollowtap_test
