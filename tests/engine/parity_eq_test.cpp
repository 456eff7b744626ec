// The detector equaliser against cookbook theory: identity when flat, band peaks, glides, the dry
// copy's all-pass phase, range rules, scenes, response curves and real-time safety.

#include <gtest/gtest.h>

#include "BiquadReference.h"
#include "core/InternalPluginTestSupport.h"
#include "engine/ParaEQ.h"
#include "panels/ParaEQUI.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace parity_eq_test
{

using namespace hollowtap::test;

namespace
{
// Parameter positions: Mix, Post Gain, then Freq N, Gain N, Q N for each band.
int freqIndex (int band) { return 2 + 3 * band; }
// Band 2, for example, owns positions 8, 9 and 10 for frequency, gain and Q.
int gainIndex (int band) { return 3 + 3 * band; }
int qIndex (int band) { return 4 + 3 * band; }

// 12 dB gives about 3.981. The post gain is modelled below as 2^(dB / 6.0206), which is the same
// curve because 6.0206 is 20 log10 (2).
double dbToGain (double dB) { return std::pow (10.0, dB / 20.0); }

MidiParam& param (ParityEQAP& eq, int index) { return *eq.getControlParameter (index); }

/** A detector equaliser whose stages follow at once; configure runs before preparation. */
std::unique_ptr<ParityEQAP> makeDetector (double rate, int block, const std::function<void (ParityEQAP&)>& configure = {})
{
    auto eq = std::make_unique<ParityEQAP>();
    eq->getInputNode().setFadeSpeed (0.0f);
    eq->getOutputNode().setFadeSpeed (0.0f);

    // An empty function converts to false, so callers that need no setup can leave the argument
    // out.
    if (configure)
        configure (*eq);

    eq->prepareToPlay (rate, block);
    return eq;
}

/** The centre frequency of band k at its initial position. */
double initialCentre (int band)
{
    // Bands 0 to 3 start at 0.2, 0.4, 0.6 and 0.8 of the mel axis, all others in its middle.
    return melFrequency (band < 4 ? 0.2 * (band + 1) : 0.5);
}
} // namespace

TEST (ParityEQ, ParametersAndBandsStartAsTheEqualiserDefines)
{
    ParityEQAP eq;

    ASSERT_EQ (eq.getNumParams(), 2 + 3 * ParityEQAP::numBands);
    EXPECT_EQ (eq.getName(), "Parity EQ");
    EXPECT_EQ (eq.getTypeCode(), 6);
    EXPECT_EQ (eq.getEnabledParam().getParamValue(), 1.0f);

    std::unique_ptr<juce::Component> editor (eq.createNativeUI());
    ASSERT_NE (dynamic_cast<ParityEditor*> (editor.get()), nullptr);
    EXPECT_EQ (static_cast<ParityEditor*> (editor.get())->getEqualiser(), &eq);

    EXPECT_EQ (param (eq, 0).getParameterID(), "Mix");
    EXPECT_FLOAT_EQ (param (eq, 0).getValue(), 1.0f);
    EXPECT_EQ (param (eq, 1).getParameterID(), "PostGain");
    EXPECT_FLOAT_EQ (param (eq, 1).getParamValue(), 0.0f);

    for (int k = 0; k < ParityEQAP::numBands; ++k)
    {
        SCOPED_TRACE (k);
        // Identifiers count bands from 1 while the code counts from 0: band 0 has Freq1, Gain1 and
        // Q1.
        const auto n = juce::String (k + 1);
        EXPECT_EQ (param (eq, freqIndex (k)).getParameterID(), "Freq" + n);
        EXPECT_EQ (param (eq, gainIndex (k)).getParameterID(), "Gain" + n);
        EXPECT_EQ (param (eq, qIndex (k)).getParameterID(), "Q" + n);

        EXPECT_NEAR (param (eq, freqIndex (k)).getParamValue(), initialCentre (k), initialCentre (k) * 1.0e-4);
        EXPECT_FLOAT_EQ (param (eq, gainIndex (k)).getParamValue(), 0.0f);
        EXPECT_FLOAT_EQ (param (eq, qIndex (k)).getParamValue(), 2.0f);

        auto& band = eq.getBand (k);
        // Only the first four bands take part at the start. The others already have parameters and
        // a type but wait to be set and enabled.
        EXPECT_EQ (band.set.load(), k < 4);
        EXPECT_EQ (band.enabled.load(), k < 4);
        EXPECT_EQ (band.filterType.load(), 8);
        EXPECT_EQ (band.freqParam, &param (eq, freqIndex (k)));
        EXPECT_EQ (band.colour, juce::Colours::red.withRotatedHue ((float) k / 10.0f));
    }
}

TEST (ParityEQ, AFreshEqualiserIsTheIdentityOnceItsStartUpRampsHaveSettled)
{
    const struct { double rate; int block; } rows[] {
        { 44100.0, 64 }, { 48000.0, 480 }, { 96000.0, 4096 }, { 48000.0, 1 }, { 22050.0, 333 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.rate) + " Hz, blocks of " + juce::String (row.block));
        auto eq = makeDetector (row.rate, row.block);

        // Quiet enough to stay under the limiter's -6 dB.
        const size_t n = (size_t) (row.rate * 0.75);
        const auto left = whiteNoise (n, 3, 0.2f);
        const auto right = whiteNoise (n, 4, 0.2f);
        const auto out = runStereo (*eq, left, right, row.block);

        // Only the last quarter second is compared, so start-up ramps may change the first half
        // second.
        const size_t settled = (size_t) (row.rate * 0.5);
        const std::vector<double> l (left.begin(), left.end()), r (right.begin(), right.end());
        EXPECT_LT (maxDifference (out[0], l, settled), 1.0e-5);
        EXPECT_LT (maxDifference (out[1], r, settled), 1.0e-5);
    }
}

TEST (ParityEQ, ABandPeaksAtItsCentreFrequencyByItsGainAndFollowsTheCookbookAround)
{
    const struct
    {
        double rate;
        int band;
        float gainDb, q, postGainDb;
    } rows[] {
        { 48000.0, 0, 12.0f, 2.0f, 0.0f },
        { 48000.0, 1, -9.0f, 0.7f, 0.0f },
        { 44100.0, 2, 6.0f, 4.0f, 0.0f },
        { 96000.0, 3, -12.0f, 1.0f, 0.0f },
        { 48000.0, 2, 3.0f, 2.0f, -6.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("band " + juce::String (row.band) + ", " + juce::String (row.gainDb) + " dB");
        const double centre = initialCentre (row.band);
        // -6 dB gives about 0.501, a factor applied after all bands and so multiplied onto the
        // band's response.
        const double postGain = std::pow (2.0, row.postGainDb / 6.0206);

        // The peak itself, one octave above it and a third of its frequency cover the top and both
        // flanks.
        for (double f : { centre, centre * 2.0, centre / 3.0 })
        {
            auto eq = makeDetector (row.rate, 480, [&] (ParityEQAP& e)
            {
                param (e, gainIndex (row.band)).setParamValue (row.gainDb);
                param (e, qIndex (row.band)).setParamValue (row.q);
                param (e, 1).setParamValue (row.postGainDb);
            });

            // At amplitude 0.1 even +12 dB reaches only about 0.4, which stays below the limiter's
            // threshold of -6 dB or 0.5. The fit uses the last half second of the 1.5.
            const auto x = sine (f, row.rate, (size_t) (row.rate * 1.5), 0.1f);
            const auto out = runStereo (*eq, x, x, 480);
            const double measured = fittedAmplitude (out[0], (size_t) row.rate, out[0].size(), f, row.rate) / 0.1;

            // The band's gain factor glides to within 0.001 of its parameter and rests there.
            const double rested = eq->getBand (row.band).smoothedGain.getCurrentValue();
            EXPECT_NEAR (rested, dbToGain (row.gainDb), 0.001);

            // The theory takes the factor at which the band rests, not the one its parameter asks
            // for, so the permitted 0.001 between them does not count as an error.
            const auto theory = Biquad::peak (row.rate, centre, row.q, rested);
            const double expected = std::abs (theory.response (row.rate, f)) * postGain;
            EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.01) << f << " Hz";

            // At its centre a peak filter's gain is the gain factor itself, whatever the Q, so
            // this check needs no model.
            if (f == centre)
                EXPECT_NEAR (measured, rested * postGain, 1.0e-3 * measured);
        }
    }
}

TEST (ParityEQ, BandGlidesMoveByBlockTowardTheirParametersAndRestWithinATolerance)
{
    // At 48 kHz a band glides over 2400 samples and is redesigned at every block, so blocks of 480
    // cover a fifth of the remaining way each.
    auto eq = makeDetector (48000.0, 480);
    // One second of silence brings the band to rest, so the recurrence below starts from a factor
    // of 1.
    runConstant (*eq, 0.0f, 48000, 480);

    const float target = (float) dbToGain (12.0);
    param (*eq, gainIndex (0)).setParamValue (12.0f);

    auto& band = eq->getBand (0);
    float expected = 1.0f;

    for (int block = 1; block <= 10; ++block)
    {
        runConstant (*eq, 0.0f, 480, 480);
        // Each block leaves 0.8 of the distance: from 1 toward 3.981 the first block gives 3.981 -
        // 2.981 x 0.8 = 1.596 and the second 2.073.
        expected = target - (target - expected) * 0.8f;
        EXPECT_NEAR (band.smoothedGain.getCurrentValue(), expected, 1.0e-4f) << block;
    }

    // After ten blocks about 0.32 is left, and some 26 more bring that under 0.001, so 60 are
    // ample.
    runConstant (*eq, 0.0f, 480 * 60, 480);
    const float rested = band.smoothedGain.getCurrentValue();
    EXPECT_NEAR (rested, target, 0.001f);

    runConstant (*eq, 0.0f, 480 * 10, 480);
    // Compared exactly, since a band at rest must not move by even one rounding step.
    EXPECT_EQ (band.smoothedGain.getCurrentValue(), rested) << "within 0.001 of its parameter the band rests";
}

TEST (ParityEQ, ABandWhoseGlideCannotMoveAFloatIsNotDesignedAgainUntilAnInputChanges)
{
    // Near 16 kHz a float moves in steps of about 0.002 Hz: a parameter 0.01 Hz off the band's glide
    // gives a step per 64-sample block (0.01 x 64 / 2400) under half of that, so the glide stands
    // still and every block would make the very design the band already has.
    const int block = 64;
    auto eq = makeDetector (48000.0, block);
    auto& band = eq->getBand (0);
    param (*eq, freqIndex (0)).setParamValue (16000.0f);
    runConstant (*eq, 0.0f, 48000, block);

    // The new parameter value is set relative to where the glide stopped, not to 16000, because
    // the band may rest up to 0.001 away.
    const float standing = band.smoothedFreq.getCurrentValue();
    param (*eq, freqIndex (0)).setParamValue (standing + 0.01f);
    // Fails early if the parameter's range rounds the value back: within 0.001 the band would
    // simply rest and the test would prove nothing.
    ASSERT_GT (std::abs (param (*eq, freqIndex (0)).getParamValue() - standing), 0.001f) << "far enough to start a glide";
    runConstant (*eq, 0.0f, block, block);
    // Cleared by hand after one block has taken in the new value, so only a further design can set
    // it again.
    band.responseDirty = false;

    runConstant (*eq, 0.0f, 20 * block, block);
    EXPECT_EQ (band.smoothedFreq.getCurrentValue(), standing);
    EXPECT_FALSE (band.responseDirty.load()) << "no new design from the same inputs";

    // Shows the opposite case, so a flag that was never set at all cannot pass.
    param (*eq, gainIndex (0)).setParamValue (6.0f);
    runConstant (*eq, 0.0f, block, block);
    EXPECT_TRUE (band.responseDirty.load()) << "a changed gain is designed";
}

TEST (ParityEQ, TheDryCopyTakesTheAllPassPhaseOfEachActiveBand)
{
    const struct
    {
        const char* shows;
        std::function<void (ParityEQAP&)> configure;
    } rows[] {
        { "the four bands of a fresh equaliser", {} },
        { "band 1 off, band 5 a second-order high-pass",
          [] (ParityEQAP& e)
          {
              e.getBand (0).enabled = false;
              auto& b = e.getBand (4);
              b.set = true;
              b.enabled = true;
              b.filterType = 2;
              b.order = 2;
          } },
    };

    const double rate = 48000.0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        auto eq = std::make_unique<ParityEQAP>();
        eq->getInputNode().setFadeSpeed (0.0f);
        eq->getOutputNode().setFadeSpeed (0.0f);

        if (row.configure)
            row.configure (*eq);

        // As master with Mix at 0 the processor outputs its dry copy.
        eq->setAsMasterProcessor (true);
        ASSERT_TRUE (pumpUntil ([&] { return ! eq->isLoading(); }, eventCeilingMs));
        eq->getMixParam().setParamValue (0.0f);
        eq->prepareToPlay (rate, 4096);

        // Preparation gives Q its range for the band's type; the value set within it is the band's Q.
        const std::array<float, ParityEQAP::numBands> qs { 2.0f, 1.5f, 3.0f, 0.8f, 2.5f };
        // The values differ between the bands used, so a Q applied to the wrong band shows.
        Cascade allPass;

        for (int k = 0; k < ParityEQAP::numBands; ++k)
        {
            // Bands that are off leave the dry copy untouched, so they add no section to the
            // reference.
            auto& band = eq->getBand (k);
            if (! (band.set.load() && band.enabled.load()))
                continue;

            param (*eq, qIndex (k)).setParamValue (qs[(size_t) k]);
            for (int s = 0; s < band.order.load(); ++s)
                allPass.stages.push_back (Biquad::allPass (rate, initialCentre (k), qs[(size_t) k]));
        }

        const auto left = whiteNoise ((size_t) rate * 2, 8, 0.2f);
        const auto right = whiteNoise ((size_t) rate * 2, 9, 0.2f);
        const auto out = runStereo (*eq, left, right, 4096);
        // The reference is copied before it runs, so the right channel starts from its own clear
        // filter state.
        auto rightPass = allPass;
        const auto expected = allPass.run (left);

        // The sections are designed in single precision, which shows most in a 94 Hz all-pass.
        EXPECT_LT (maxDifference (out[0], expected, (size_t) rate), 1.0e-4);
        EXPECT_LT (maxDifference (out[1], rightPass.run (right), (size_t) rate), 1.0e-4);
        // Guards the two checks above: if the reference itself did nothing, an unchanged dry copy
        // would pass them.
        EXPECT_GT (maxDifference (out[0], std::vector<double> (left.begin(), left.end()), (size_t) rate), 0.01)
            << "the phase shift is there";
    }
}

// Low-pass and high-pass bands divide the top Q of 12 by their order: 12 / 2 = 6 in the first row
// and 12 / 4 = 3 in the second, where a Q of 8 is pulled down to 3.
TEST (ParityEQ, RebuildFilterSetsTheQRangeAndTheGainSwitchByTypeAndOrder)
{
    const struct
    {
        int type, order;
        float q;
        int typeAfter;
        float maxQ, qAfter;
        bool gainEnabled;
    } rows[] {
        { 0, 2, 2.0f, 1, 6.0f, 2.0f, false },   // a type not chosen yet becomes a low-pass
        { 2, 4, 8.0f, 2, 3.0f, 3.0f, false },   // high-pass of order 4: Q up to 12 / 4, the value follows
        { 7, 3, 8.0f, 7, 12.0f, 8.0f, true },   // peaks keep the full range whatever the order
        { 5, 1, 2.0f, 5, 12.0f, 2.0f, true },   // shelves use their gain
        { 4, 1, 2.0f, 4, 12.0f, 2.0f, false },  // a notch has no gain
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("type " + juce::String (row.type) + ", order " + juce::String (row.order));
        ParityEQAP eq;
        auto& band = eq.getBand (0);
        // Set before the type and order, so a value such as 8 has to be brought into the new range
        // by rebuildFilter.
        param (eq, qIndex (0)).setParamValue (row.q);
        band.filterType = row.type;
        band.order = row.order;

        eq.rebuildFilter (0);

        EXPECT_EQ (band.filterType.load(), row.typeAfter);
        EXPECT_FLOAT_EQ (param (eq, qIndex (0)).getNormalisableRange().start, 0.1f);
        EXPECT_FLOAT_EQ (param (eq, qIndex (0)).getNormalisableRange().end, row.maxQ);
        EXPECT_FLOAT_EQ (param (eq, qIndex (0)).getParamValue(), row.qAfter);
        EXPECT_EQ (param (eq, gainIndex (0)).isEnabled(), row.gainEnabled);
    }
}

TEST (ParityEQ, ASceneRoundTripKeepsEveryBandAndLimiterKey)
{
    ParityEQAP source;

    // The patterns repeat at different lengths, so neighbouring bands differ. Band 1, for example,
    // is disabled and set, has type 2 and order 4, and uses only the right channel.
    for (int k = 0; k < ParityEQAP::numBands; ++k)
    {
        auto& band = source.getBand (k);
        band.enabled = k % 2 == 0;
        band.set = k % 3 != 0;
        band.filterType = 1 + k % 8;
        band.order = 1 + (k * 3) % 8;
        band.use_L = k % 4 != 1;
        band.use_R = k % 5 != 2;
    }

    // None of these are the values an empty scene gives (on, -6, 250 and 10000), so a key that is
    // not loaded shows up as a difference.
    source.getLimiter().setEnabled (false);
    source.getLimiter().setThreshold (-12.5f);
    source.getLimiter().setAttack (321.0f);
    source.getLimiter().setRelease (4321.0f);

    juce::ValueTree scene ("scene");
    source.saveScene (scene);

    // Scene keys number the bands from 0, as in order0, while parameter identifiers start at 1.
    for (int k = 0; k < ParityEQAP::numBands; ++k)
        for (const char* word : { "enabled", "set", "filterType", "order", "use_L", "use_R" })
            EXPECT_TRUE (scene.hasProperty (juce::String (word) + juce::String (k))) << word << k;

    for (const char* key : { "useLimiter", "limThreshold", "limAtt", "limRel" })
        EXPECT_TRUE (scene.hasProperty (key)) << key;

    ParityEQAP target;
    target.loadScene (scene);

    for (int k = 0; k < ParityEQAP::numBands; ++k)
    {
        SCOPED_TRACE (k);
        auto& a = source.getBand (k);
        auto& b = target.getBand (k);
        EXPECT_EQ (b.enabled.load(), a.enabled.load());
        EXPECT_EQ (b.set.load(), a.set.load());
        EXPECT_EQ (b.filterType.load(), a.filterType.load());
        EXPECT_EQ (b.order.load(), a.order.load());
        EXPECT_EQ (b.use_L.load(), a.use_L.load());
        EXPECT_EQ (b.use_R.load(), a.use_R.load());
    }

    EXPECT_FALSE (target.getLimiter().isEnabled());
    EXPECT_FLOAT_EQ (target.getLimiter().getThreshold(), -12.5f);
    EXPECT_FLOAT_EQ (target.getLimiter().getAttack(), 321.0f);
    EXPECT_FLOAT_EQ (target.getLimiter().getRelease(), 4321.0f);

    // Saving the copy again must give an equal tree, which also covers properties that the checks
    // above do not name.
    juce::ValueTree again ("scene");
    target.saveScene (again);
    EXPECT_TRUE (again.isEquivalentTo (scene));
}

TEST (ParityEQ, ASceneLoadedOffTheMessageThreadTellsTheLimitersListenersOnIt)
{
    ParityEQAP eq;

    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            // The thread is noted before the counter rises, so a test that sees a call also sees
            // where it ran.
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            ++calls;
        }

        // Atomic, so the test can read them without a data race even if the call came from the
        // scene thread.
        std::atomic<int> calls { 0 };
        std::atomic<bool> onMessageThread { false };
    } listener;

    eq.getLimiter().addChangeListener (&listener);

    juce::ValueTree scene ("scene");
    scene.setProperty ("limThreshold", -9.0, nullptr);
    std::thread sceneThread ([&] { eq.loadScene (scene); });
    // Joined before pumping, so the scene is fully loaded and only the notification is still to
    // come.
    sceneThread.join();

    EXPECT_TRUE (pumpUntil ([&] { return listener.calls.load() > 0; }, eventCeilingMs));
    EXPECT_TRUE (listener.onMessageThread.load());
    EXPECT_FLOAT_EQ (eq.getLimiter().getThreshold(), -9.0f);

    // A condition that stays false keeps the message loop running for the full 100 ms, in which a
    // second message would arrive and be counted.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (listener.calls.load(), 1) << "one scene, one message";
    // The listener goes out of scope before the equaliser, so it is removed while both exist.
    eq.getLimiter().removeChangeListener (&listener);
}

TEST (ParityEQ, AnEmptySceneTurnsEveryBandOffAndTheLimiterToItsSceneDefaults)
{
    ParityEQAP eq;
    // Moved off their defaults first, so the load has to write the defaults and not just skip
    // missing keys.
    eq.getBand (2).order = 4;
    eq.getBand (2).use_L = false;
    eq.getLimiter().setAttack (10.0f);

    eq.loadScene (juce::ValueTree ("scene"));

    for (int k = 0; k < ParityEQAP::numBands; ++k)
    {
        auto& band = eq.getBand (k);
        EXPECT_FALSE (band.enabled.load());
        EXPECT_FALSE (band.set.load());
        EXPECT_EQ (band.filterType.load(), 8);
        EXPECT_EQ (band.order.load(), 1);
        EXPECT_TRUE (band.use_L.load());
        EXPECT_TRUE (band.use_R.load());
    }

    EXPECT_TRUE (eq.getLimiter().isEnabled());
    EXPECT_FLOAT_EQ (eq.getLimiter().getThreshold(), -6.0f);
    EXPECT_FLOAT_EQ (eq.getLimiter().getAttack(), 250.0f);
    EXPECT_FLOAT_EQ (eq.getLimiter().getRelease(), 10000.0f);

    // With every band off the equaliser passes its input.
    eq.getInputNode().setFadeSpeed (0.0f);
    eq.getOutputNode().setFadeSpeed (0.0f);
    eq.prepareToPlay (48000.0, 256);
    // 0.25 is below the limiter's 0.5, so the limiter, which is on, leaves the value as it is.
    const auto out = runConstant (eq, 0.25f, 1024, 256);
    EXPECT_FLOAT_EQ (out.back(), 0.25f);
}

TEST (ParityEQ, UntrustedSceneValuesFallBackToTheirDefaults)
{
    // Covers numbers out of range, text, NaN and arrays. Each one must give the default of its own
    // key: order 1, type 8, use_L true and enabled false.
    juce::ValueTree scene ("scene");
    scene.setProperty ("order0", 99, nullptr);
    scene.setProperty ("order1", -3, nullptr);
    scene.setProperty ("order2", "lots", nullptr);
    scene.setProperty ("order3", std::numeric_limits<double>::quiet_NaN(), nullptr);
    scene.setProperty ("filterType0", 42, nullptr);
    scene.setProperty ("filterType1", juce::var (juce::Array<juce::var> { 1, 2 }), nullptr);
    scene.setProperty ("use_L0", std::numeric_limits<double>::quiet_NaN(), nullptr);
    scene.setProperty ("enabled1", juce::var (juce::Array<juce::var> { true }), nullptr);

    ParityEQAP eq;
    eq.loadScene (scene);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (eq.getBand (k).order.load(), 1) << k;

    EXPECT_EQ (eq.getBand (0).filterType.load(), 8);
    EXPECT_EQ (eq.getBand (1).filterType.load(), 8);
    EXPECT_TRUE (eq.getBand (0).use_L.load());
    EXPECT_FALSE (eq.getBand (1).enabled.load());

    // A band whose type was never chosen is designed as a low-pass instead of staying silent.
    juce::ValueTree unchosen ("scene");
    unchosen.setProperty ("set0", true, nullptr);
    unchosen.setProperty ("enabled0", true, nullptr);
    unchosen.setProperty ("filterType0", 0, nullptr);

    auto detector = makeDetector (48000.0, 256);
    detector->loadScene (unchosen);
    // Checked before a block is processed, so it is the load that turns type 0 into 1.
    EXPECT_EQ (detector->getBand (0).filterType.load(), 1);

    // A low-pass at about 94 Hz passes a constant input.
    const auto out = runConstant (*detector, 0.25f, 24000, 256);
    EXPECT_NEAR (out.back(), 0.25f, 1.0e-3f);
}

TEST (ParityEQ, ResponseCurvesFollowTheDesignedBands)
{
    const double rate = 48000.0;
    auto eq = makeDetector (rate, 512, [] (ParityEQAP& e)
    {
        param (e, gainIndex (0)).setParamValue (9.0f);
        param (e, qIndex (0)).setParamValue (1.5f);
        param (e, gainIndex (1)).setParamValue (-6.0f);
        e.getBand (1).use_R = false;
        param (e, gainIndex (2)).setParamValue (4.0f);
    });

    // Each band as designed: frequency, gain factor and Q rest within 0.001 of their parameters.
    const auto bandMagnitude = [&] (int k, double q, double gainDb, double f)
    {
        // Uses the values at which the band rests, after checking that each is within tolerance of
        // its parameter.
        auto& band = eq->getBand (k);
        const double restedFreq = band.smoothedFreq.getCurrentValue();
        const double restedGain = band.smoothedGain.getCurrentValue();
        const double restedQ = band.smoothedQ.getCurrentValue();
        EXPECT_NEAR (restedFreq, initialCentre (k), 0.001 + initialCentre (k) * 1.0e-6);
        EXPECT_NEAR (restedGain, dbToGain (gainDb), 0.001);
        EXPECT_NEAR (restedQ, q, 0.001);
        return std::abs (Biquad::peak (rate, restedFreq, restedQ, restedGain).response (rate, f));
    };

    // Runs one second first so that gains changed since the last call have settled, then refreshes
    // the curves at 128 points and compares each fifth one.
    const auto check = [&] (const std::array<double, 3>& gainsDb)
    {
        runConstant (*eq, 0.0f, (int) rate, 512);
        eq->refreshResponseCurves (128);

        const auto& points = eq->getFrequencyPoints();
        ASSERT_EQ (points.size(), 128);

        for (int i = 0; i < 128; i += 5)
        {
            const double f = points[i];
            EXPECT_NEAR (f, melFrequency ((i + 1) / 128.0), f * 1.0e-4);

            // Bands in series multiply. Band 3 also runs, but at 0 dB it contributes a factor of 1
            // and is left out.
            double total = 1.0;

            for (int k = 0; k < 3; ++k)
            {
                const double q = k == 0 ? 1.5 : 2.0;
                const double m = bandMagnitude (k, q, gainsDb[(size_t) k], f);
                EXPECT_NEAR (eq->getBand (k).magnitudes[i], m, 1.5e-3 * m) << "band " << k << " at " << f << " Hz";

                if (k != 1) // band 1 leaves its right channel alone: its own curve only
                    total *= m;
            }

            EXPECT_NEAR (eq->getTotalMagnitudes()[i], total, 3.0e-3 * total) << f << " Hz";
        }

        // The band's path: (i, level in dB) for every point, from the implicit start at (0, 0) to the
        // closing point (127, 1).
        float lowest = 0.0f, highest = 1.0f;
        for (int i = 0; i < 128; ++i)
        {
            const auto dB = (float) (20.0 * std::log10 (bandMagnitude (0, 1.5, gainsDb[0], points[i])));
            lowest = std::min (lowest, dB);
            highest = std::max (highest, dB);
        }

        // Levels grow downward in path coordinates, so the top edge is the lowest level. At +9 dB
        // the box reaches from 0 to about 9; at -3 dB from about -3 to the closing point's 1.
        const auto bounds = eq->getFreqResponse (0).getBounds();
        EXPECT_FLOAT_EQ (bounds.getRight(), 127.0f);
        EXPECT_NEAR (bounds.getY(), lowest, 0.02f);
        EXPECT_NEAR (bounds.getBottom(), highest, 0.02f);
    };

    check ({ 9.0, -6.0, 4.0 });

    // A band that moves is drawn again at the next refresh.
    param (*eq, gainIndex (0)).setParamValue (-3.0f);
    check ({ -3.0, -6.0, 4.0 });

}

TEST (ParityEQ, TheAnalysersSeeTheInputTheEqualisedSignalAndTheirDifference)
{
    auto eq = makeDetector (48000.0, 512, [] (ParityEQAP& e)
    {
        param (e, gainIndex (1)).setParamValue (12.0f);
        param (e, 1).setParamValue (-6.0f);
    });
    // Settles the bands and the post gain, so that one fixed factor relates analyser and output
    // below.
    runConstant (*eq, 0.0f, 48000, 512);

    // Emptied before the measured block, so each pipe afterwards holds that block's 512 samples.
    for (auto* pipe : { &eq->getInputAnalyser().getPipe(), &eq->getOutputAnalyser().getPipe(),
                        &eq->getDifferenceAnalyser().getPipe(), &eq->getDifferenceAnalyser().getDiffPipe() })
    {
        std::vector<float> discard ((size_t) pipe->getNumReady());
        pipe->drain (discard.data(), (int) discard.size());
    }

    // Different channels tell the mean of left and right from the left channel alone.
    const auto left = sine (429.0, 48000.0, 512, 0.1f);
    const auto right = whiteNoise (512, 2, 0.1f);
    const auto out = runStereo (*eq, left, right, 512);

    const auto newest = [] (FFTProcessor::FFT_DataPipe& pipe)
    {
        std::vector<float> x (512);
        // A non-fatal check, since a fatal GoogleTest assertion returns without a value and cannot
        // stand in a lambda that returns one.
        EXPECT_EQ (pipe.getNumReady(), 512);
        pipe.drain (x.data(), 512);
        return x;
    };

    const auto input = newest (eq->getInputAnalyser().getPipe());
    const auto equalised = newest (eq->getOutputAnalyser().getPipe());
    const auto before = newest (eq->getDifferenceAnalyser().getPipe());
    const auto after = newest (eq->getDifferenceAnalyser().getDiffPipe());
    const float postGain = std::pow (2.0f, -6.0f / 6.0206f);

    for (size_t i = 0; i < 512; ++i)
    {
        // The input analyser gets the mean of both channels, the difference analyser the left
        // channel only.
        EXPECT_FLOAT_EQ (input[i], (left[i] + right[i]) * 0.5f) << i;
        EXPECT_FLOAT_EQ (before[i], left[i]) << i;
        // The output analyser and the difference see the equalised signal before the post gain.
        EXPECT_NEAR (after[i] * postGain, out[0][i], 1.0e-6f) << i;
        EXPECT_NEAR (equalised[i] * postGain, (out[0][i] + out[1][i]) * 0.5f, 1.0e-6f) << i;
    }

    EXPECT_GT (std::abs (after[100] - before[100]), 1.0e-3f) << "the band at +12 dB changed the signal";
}

TEST (ParityEQ, EditorsAndScenesChangeBandsWhileAudioRunsWithoutTouchingTheLiveSections)
{
    // Run under the thread sanitizer this shows that only the audio thread designs and runs the
    // sections while the message thread edits bands, loads scenes and draws curves.
    auto eq = makeDetector (48000.0, 256);
    // Shared between the two threads, hence atomic: one carries the stop request, the others
    // report back.
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.2f * std::sin (0.05f * (float) (i + ch)));

            eq->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;

            ++blocks;
        }
    });

    juce::ValueTree scene ("scene");
    // Saved before the edits, so each tenth round puts the bands back to their first state while
    // audio runs.
    eq->saveScene (scene);

    for (int round = 0; round < 40; ++round)
    {
        auto& band = eq->getBand (round % 4);
        // Type runs through 1 to 8, order through 1 to 3 and gain through -3 to 3 dB at different
        // periods, so rounds meet in changing combinations.
        band.filterType = 1 + round % 8;
        band.order = 1 + round % 3;
        eq->rebuildFilter (round % 4);
        param (*eq, gainIndex (round % 4)).setParamValue ((float) (round % 7) - 3.0f);
        eq->moveAllBands();
        // Alternates between 64 and 65 points, so the curve data changes size at each round.
        eq->refreshResponseCurves (64 + round % 2);
        eq->getFreqResponse (-1);
        eq->getFreqResponse (round % 4);

        if (round % 10 == 9)
            eq->loadScene (scene);

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop = true;
    // Joined before the results are read and before the equaliser is destroyed, which the audio
    // thread uses until then.
    audio.join();

    // Rules out that the test passes without one block having run.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (finite.load());
}


TEST (ParityEQ, EveryStageStaysStableWhileDesignsChangeFasterThanTheyGlide)
{
    // Types, orders and gains change between blocks of any length, faster than a 10 ms glide ends.
    // A second-order set is stable inside the triangle |a2| < 1, |a1| < 1 + a2, a convex region: each
    // coefficient set a glide passes through must stay inside it, and so must the output stay finite.
    for (int seed = 0; seed < 40; ++seed)
    {
        SCOPED_TRACE (seed);
        // A fixed seed repeats the same sequence, so a failure can be replayed from the seed in
        // the trace.
        juce::Random random (seed);
        auto eq = makeDetector (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Carried across blocks, so the sine continues without jumps that would come from the test
        // signal itself.
        int64_t time = 0;
        bool stable = true, finite = true;

        // Stops at the first failure, since later steps would only repeat it.
        for (int step = 0; step < 600 && stable && finite; ++step)
        {
            const int k = random.nextInt (ParityEQAP::numBands);
            auto& band = eq->getBand (k);

            switch (random.nextInt (4))
            {
                case 0:  band.filterType = 1 + random.nextInt (FilterBand::defaultPeak); break;
                case 1:  band.order = 1 + random.nextInt (3); break;
                case 2:  param (*eq, gainIndex (k)).setParamValue ((float) random.nextInt (7) - 3.0f); break;
                default: break;
            }

            if (random.nextBool())
                eq->rebuildFilter (k);
            else
                eq->moveAllBands();

            // 1 to 256 samples, so no block is longer than prepared and a 10 ms glide, 480 samples
            // here, spans at least two blocks.
            const int n = 1 + random.nextInt (256);
            buffer.setSize (2, n, false, false, true);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, 0.2f * std::sin (0.05f * (float) (time + i + ch)));

            time += n;
            eq->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    finite = finite && std::isfinite (buffer.getSample (ch, i));

            for (int b = 0; b < ParityEQAP::numBands; ++b)
            {
                const auto& section = eq->getBand (b);

                for (int st = 0; st < section.getActiveStages(); ++st)
                {
                    // JUCE stores a set as b0, b1, b2, a1, a2 with a0 divided out, so c[3] is a1
                    // and c[4] is a2. With a2 at 0.95 an a1 of -1.9 is inside, since 1.9 is below
                    // 1.95; with a2 at 0.89 it is outside.
                    const double* c = section.stageCoefficients[(size_t) st]->getRawCoefficients();
                    const bool inside = std::abs (c[4]) < 1.0 && std::abs (c[3]) < 1.0 + c[4];
                    EXPECT_TRUE (inside) << "step " << step << ", band " << b << ", stage " << st
                                         << ": a1 " << c[3] << ", a2 " << c[4];
                    stable = stable && inside;
                }
            }
        }

        EXPECT_TRUE (finite);
    }
}

TEST (ParityEQ, ProcessingAllocatesNothingAtConstantOrChangingBlockSizes)
{
    auto eq = makeDetector (48000.0, 512);

    juce::AudioBuffer<float> buffer;
    buffer.setSize (2, 2048);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto run = [&] (int n)
    {
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.1f * std::sin (0.01f * (float) i));
        eq->processBlock (buffer, midi);
    };

    // 4096 samples let first-time work pass before counting begins.
    for (int i = 0; i < 8; ++i)
        run (512);

    {
        // Lives only in this block, so the parameter and scene changes further down are made
        // without a counter running.
        AllocationCounter allocations;

        for (int i = 0; i < 20; ++i)
            run (512);

        EXPECT_EQ (allocations.count(), 0u) << "constant block size";
    }

    // Glides and redesigns on the audio thread, a scene's reset and design requests, and blocks
    // shorter and longer than prepared.
    param (*eq, gainIndex (1)).setParamValue (9.0f);
    // setValue takes the normalised position from 0 to 1, unlike setParamValue above, which takes
    // the value in its own unit.
    param (*eq, freqIndex (2)).setValue (0.3f);
    juce::ValueTree scene ("scene");
    eq->saveScene (scene);
    // Loads the state just saved, so settings stay as they are and only the reset and the new
    // designs are left for the audio thread.
    eq->loadScene (scene);
    eq->getBand (3).filterType = 2;
    eq->rebuildFilter (3);

    // Begins after the edits, which may allocate on this thread. Only the blocks that carry them
    // out are counted.
    AllocationCounter allocations;

    for (int n : { 1, 17, 512, 100, 2048, 3, 511, 1024, 64 })
        run (n);

    EXPECT_EQ (allocations.count(), 0u) << "changing block sizes";
}

} // namespace parity_eq_test
