// Mutated host states (bit flips, truncation, inflated counts, splices, deep nesting; binary and XML
// forms) through setStateInformation, getStateInformation, the scene load and processBlock. Bounded in
// count and time with a fixed seed; it runs under AddressSanitizer in CI.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/AutoMod.h"

#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace host_state_fuzz_test
{

using namespace hollowtap::test;

namespace
{
// Adds nothing to the fixture; it gives these tests a suite name of their own.
class HostStateFuzz : public SharedStateTest
{
};

// AddressSanitizer keeps freed memory in quarantine (256 MB by default), which shows as growth.
#if defined(__SANITIZE_ADDRESS__)
constexpr long allowedGrowthMb = 768;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This compiler reports the sanitizer through __has_feature. The question is nested because a
// preprocessor without __has_feature could not parse the call, even behind a defined() test on the
// same line.
constexpr long allowedGrowthMb = 768;
#else
constexpr long allowedGrowthMb = 256;
#endif
#else
constexpr long allowedGrowthMb = 256;
#endif

// The run ends at whichever limit comes first, so a slow machine tries fewer cases instead of
// taking longer.
constexpr int maxCases = 2000;
constexpr double maxSeconds = 15.0;
constexpr int block = 256;

// The peak never falls. A huge block that was allocated and freed again therefore still shows in
// the difference between two readings.
long peakResidentKb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** A binary value tree nested levels deep, written byte by byte (one child per level). */
juce::MemoryBlock deepBinaryTree (int levels)
{
    // In this format a name ends with a zero byte and is followed by the property count and the
    // child count. A count is a length byte and then its value bytes, so 1 is written as 1, 1 and
    // 0 as a single 0. Each level takes five bytes: 3000 levels fit in about 15 KB, which makes
    // deep nesting cheap to send.
    juce::MemoryOutputStream out;
    out << "Scripted";
    out.writeByte (0);
    out.writeByte (0);          // no properties
    for (int i = 0; i < levels; ++i)
    {
        out.writeByte (1);      // one child
        out.writeByte (1);
        out << "a";
        out.writeByte (0);
        out.writeByte (0);
    }
    out.writeByte (0);          // the innermost has no children
    return out.getMemoryBlock();
}

// A valid starting state for the mutations.
struct Seed
{
    juce::MemoryBlock bytes;
    // Tells mutate that the bytes hold XML text, which damageValues cannot read as a binary tree.
    bool xml;
};

// Returns five states: the full host state, a plain binary tree, a deeply nested binary tree, and
// an ordinary and a deeply nested XML form.
std::vector<Seed> makeSeeds()
{
    SceneProcessor source;
    source.param ("Depth").setParamValue (0.4f);
    source.setNumMods (6);
    const AutoMod::MOD_TYPE kinds[] = { AutoMod::lfoMod, AutoMod::metaMod, AutoMod::adsrMod,
                                        AutoMod::curveMod, AutoMod::stepSeqMod, AutoMod::midiMod };
    // Each of the six slots gets a different kind, so damage can reach the settings of all six.
    for (int i = 0; i < 6; ++i)
        source.setMod (i, kinds[i]);

    juce::ValueTree record ("mod0");
    // Gives the first modulator a stored value that differs from a bare slot, and the next line
    // but one gives the second slot an amount.
    record.appendChild (juce::ValueTree ("Phase").setProperty ("value", 0.25, nullptr), nullptr);
    source.getMod (0)->loadScene (record);
    source.param ("Depth").getParam()->setModScalar (1, 0.5f);

    juce::MemoryBlock xml;
    juce::AudioProcessor::copyXmlToBinary (*source.SaveXml (true), xml);

    juce::String deepXml ("<Scripted>");
    // The tags are opened and closed in separate loops, so the text is well formed and only its
    // depth is unusual.
    for (int i = 0; i < 3000; ++i)
        deepXml << "<a x=\"1\">";
    for (int i = 0; i < 3000; ++i)
        deepXml << "</a>";
    deepXml << "</Scripted>";

    return { { hostStateOf (source), false },
             { bytesOf (source.SaveVar (false)), false },
             { deepBinaryTree (3000), false },
             { xml, true },
             { binaryXmlState (deepXml), true } };
}

// Returns a value of a type or size the loader may not expect: not finite, very large, negative,
// text, an array or binary data. Case 6 gives a small whole number that can pass as a valid
// choice, and 11 falls to the default, a plain number between -100 and 100.
juce::var hostileValue (juce::Random& rng)
{
    switch (rng.nextInt (12))
    {
        case 0: return std::nan ("");
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 1.0e30;
        case 4: return -1.0;
        case 5: return std::numeric_limits<int>::max();
        case 6: return rng.nextInt (12);
        case 7: return "not a number";
        case 8: return juce::String();
        case 9:
        {
            // Holds 0 to 99 entries, about half of them NaN, so both an empty and an overlong list
            // can occur.
            juce::Array<juce::var> values;
            for (int i = rng.nextInt (100); --i >= 0;)
                values.add (rng.nextBool() ? juce::var (rng.nextDouble() * 4.0 - 2.0) : juce::var (std::nan ("")));
            return values;
        }
        case 10: return juce::var (juce::MemoryBlock (64, true));
        default: return rng.nextDouble() * 200.0 - 100.0;
    }
}

/** Damage in the values of a well-formed state: the reader accepts it and the scene load meets it. */
juce::MemoryBlock damageValues (const juce::MemoryBlock& bytes, juce::Random& rng)
{
    auto tree = SafeValueTreeReader::readFromData (bytes);
    // Bytes the reader refuses are passed on unchanged.
    if (! tree.isValid())
        return bytes;

    // A ValueTree is a handle to shared data, so an edit made through this list changes the tree
    // that is written out at the end.
    std::vector<juce::ValueTree> nodes;
    std::function<void (juce::ValueTree)> collect = [&] (juce::ValueTree t)
    {
        nodes.push_back (t);
        for (auto child : t)
            collect (child);
    };
    collect (tree);

    const char* keys[] = { "value", "numOfMods", "modType", "mod_scalars", "min", "max", "grid", "scale",
                           "units", "custom", "inverted", "midiType" };

    for (int i = 1 + rng.nextInt (6); --i >= 0;)
    {
        // The node may belong to a branch that an earlier round removed. The handle keeps it
        // alive, and the edit then simply does not reach the result.
        auto node = nodes[(size_t) rng.nextInt ((int) nodes.size())];

        switch (rng.nextInt (4))
        {
            // Two of four cases lead here, so half of the edits set a property. A node that lacks
            // the key gains it.
            case 0:
            case 1: node.setProperty (keys[rng.nextInt (juce::numElementsInArray (keys))], hostileValue (rng), nullptr); break;
            case 2: if (node.getNumChildren() > 0) node.removeChild (rng.nextInt (node.getNumChildren()), nullptr); break;
            // Adds a record numbered up to mod39, well past the six slots of the seed, and
            // possibly a second one for a slot that already has one.
            default: node.appendChild (juce::ValueTree ("mod" + juce::String (rng.nextInt (40))).setProperty ("modType", hostileValue (rng), nullptr), nullptr); break;
        }
    }

    return bytesOf (tree);
}

// Works on a copy, so a seed can be reused. The seed must not be empty, since the random positions
// are drawn below its size.
juce::MemoryBlock mutate (const Seed& seed, juce::Random& rng)
{
    juce::MemoryBlock m (seed.bytes);
    // This pointer holds only until the block is resized, so the cases below finish using it
    // before they call setSize or insert.
    auto* data = static_cast<juce::uint8*> (m.getData());
    const int size = (int) m.getSize();

    const int operation = rng.nextInt (7);

    // XML seeds cannot take this path; for them a 6 falls to the default case and damages the text
    // instead.
    if (operation == 6 && ! seed.xml)
        return damageValues (m, rng);

    switch (operation)
    {
        case 0: // bit flips
            for (int i = 1 + rng.nextInt (16); --i >= 0;)
                data[rng.nextInt (size)] ^= (juce::uint8) (1 << rng.nextInt (8));
            break;

        case 1: // truncation
            // The new length runs from 0 to size - 1, so an entirely empty state is possible too.
            m.setSize ((size_t) rng.nextInt (size));
            break;

        case 2: // an inflated count or length: a compressed int of 2^31 - 1, or a huge 32-bit field
        {
            const juce::uint8 huge[] = { 4, 0xff, 0xff, 0xff, 0x7f };
            // Leaves room for all five bytes: with a size of 100 the last start is 94 and the last
            // byte written is 98.
            const int at = rng.nextInt (juce::jmax (1, size - 5));
            if (rng.nextBool())
                m.copyFrom (huge, at, sizeof (huge));
            else
                m.copyFrom (huge + 1, at, 4);
            break;
        }

        case 3: // a range repeated in place (splice)
        {
            const int from = rng.nextInt (size);
            const int length = rng.nextInt (juce::jmin (512, size - from) + 1);
            // The piece is copied out first, because insert may move the memory it came from.
            juce::MemoryBlock piece (data + from, (size_t) length);
            m.insert (piece.getData(), piece.getSize(), (size_t) rng.nextInt (size));
            break;
        }

        case 4: // several of the above
            for (int i = 0; i < 3; ++i)
                data[rng.nextInt (size)] = (juce::uint8) rng.nextInt (256);
            // Cuts 0 to 7 bytes off the end but keeps at least one.
            m.setSize ((size_t) juce::jmax (1, size - rng.nextInt (8)));
            break;

        default: // XML text damage: markup characters dropped in
        {
            const char marks[] = { '<', '>', '"', '/', '=', '&', '!', '?' };
            // Starts after the 8-byte header that the XML form carries before its text, so the
            // damage meets the parser rather than the header check. The last byte is left alone:
            // with a size of 100 the positions run from 8 to 98.
            for (int i = 1 + rng.nextInt (6); --i >= 0;)
                data[8 + rng.nextInt (juce::jmax (1, size - 9))] = (juce::uint8) marks[rng.nextInt (8)];
            break;
        }
    }

    return m;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST_F (HostStateFuzz, MutatedHostStatesNeverCrashHangAllocateHugelyOrLetNonFiniteSamplesOut)
{
    const auto seeds = makeSeeds();

    SceneProcessor p;
    p.setAsMasterProcessor (true);
    // The settings must have loaded before the first state goes in, so that the two do not
    // overlap.
    ASSERT_TRUE (pumpUntil ([&] { return p.hasLoadedSettings(); }, eventCeilingMs));
    // Depth scales the audio, so a parameter value that is not finite would show up in the
    // samples.
    p.process = [&p] (juce::AudioBuffer<float>& work) { work.applyGain (p.param ("Depth").getParamValue()); };
    p.prepareToPlay (48000.0, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Separate from the generator of the mutations. How many blocks run while a scene loads
    // depends on timing, and sharing one generator would change the cases from run to run.
    juce::Random noise (7);
    bool finite = true;

    // Refills the buffer with noise between -1 and 1 each time, so a bad sample can only come from
    // the processing of this block. Once finite is false it stays false until the check at the end
    // of the case.
    auto runBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 2.0f * noise.nextFloat() - 1.0f);
        midi.clear();
        p.processBlock (buffer, midi);
        finite = finite && allFinite (buffer);
    };

    juce::Random rng (0x5eed);
    // Read once the seeds and the processor exist, so their memory does not count as growth.
    const long rssBefore = peakResidentKb();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int cases = 0, applied = 0;

    for (; cases < maxCases && juce::Time::getMillisecondCounterHiRes() - start < maxSeconds * 1000.0; ++cases)
    {
        const auto& seed = seeds[(size_t) rng.nextInt ((int) seeds.size())];
        const auto input = mutate (seed, rng);

        p.setStateInformation (input.getData(), (int) input.getSize());

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // An inflated count in the input must not turn into a huge saved state; the limit is 16
        // MB.
        ASSERT_LT (saved.getSize(), (size_t) 16 << 20) << "case " << cases;
        // Whatever went in, the state that comes out has to be readable again.
        ASSERT_TRUE (SafeValueTreeReader::readFromData (saved).isValid()) << "case " << cases;

        // Drive the handshake from here: the fade ends the pending flag, then the scene is handed over
        // (what the message-thread timer does) and applied while blocks keep coming.
        if (p.isSceneInFlight())
        {
            if (! p.scenePending.load())
                p.scenePending = true; // the XML form skips the fade; give it one

            // 100 blocks of 256 samples are about half a second of audio at 48 kHz. The limit
            // keeps a fade that never ends from hanging the test here.
            for (int i = 0; i < 100 && p.scenePending.load(); ++i)
                runBlock();

            p.changeListenerCallback (&p.sceneReadyBroadcaster);

            const auto waitStart = juce::Time::getMillisecondCounterHiRes();
            // Blocks go on while the scene is applied, as they would in a host, and every one of
            // them is checked for finite samples.
            while (p.isSceneInFlight())
            {
                ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - waitStart, 5000.0) << "scene load hangs, case " << cases;
                runBlock();
            }

            ++applied;
        }

        // Runs for every case, so a state that started no scene load is heard as well.
        runBlock();
        runBlock();
        ASSERT_TRUE (finite) << "case " << cases;
    }

    const long growthMb = (peakResidentKb() - rssBefore) / 1024;
    std::cout << "host state fuzz: " << cases << " cases, " << applied << " scenes applied, peak memory growth "
              << growthMb << " MB" << std::endl;

    // These two minimums keep the test from passing when the time ran out early or when nearly
    // every state was turned away before a scene was applied.
    EXPECT_GT (cases, 100);
    EXPECT_GT (applied, 10);
    EXPECT_LT (growthMb, allowedGrowthMb);
}

} // namespace host_state_fuzz_test
