// The host state and scenes: the tree SaveVar writes, round trips by save mode, the slot records,
// the older XML form, sub-processor scenes and damaged states.

#include "engine/modulation/CurveMod.h"
#include "engine/modulation/MetaMod.h"
#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/ModSlots.h"
#include "core/PluginFactory.h"
#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "engine/modulation/AutoMod.h"

#include <mutex>
#include <vector>

namespace host_state_test
{

using namespace hollowtap::test;

namespace
{
// Adds nothing to SharedStateTest. The derived class gives these tests a suite name of their own,
// so a filter such as HostState.* picks them out.
class HostState : public SharedStateTest
{
};

// Keeps order and duplicates, so comparing the result with a full list also fails on a child that
// is extra, missing or out of place.
std::vector<juce::String> childTypes (const juce::ValueTree& tree)
{
    std::vector<juce::String> types;
    for (const auto& child : tree)
        types.push_back (child.getType().toString());
    return types;
}

// Reads the "value" property of a direct child; nested nodes such as inNode have to be fetched
// first and passed in as the scene. A child that does not exist gives an invalid tree, whose
// property is void and converts to 0.0, so only a non-zero expectation also proves that the child
// is there.
double storedValue (const juce::ValueTree& scene, const char* id)
{
    return (double) scene.getChildWithName (id)["value"];
}

/** A source processor with a value in every save mode, three slots and a scene of its own. */
void fillSource (SceneProcessor& p)
{
    // The numbers are chosen to differ from what the round-trip targets start with: Depth 0.25
    // against 0.9, HostOnly 0.5 against 0.1, Install 0.75 against 0.2. A value that was restored
    // can therefore be told from one that was left alone.
    p.param ("Mix").setParamValue (37.0f);
    p.param ("Depth").setParamValue (0.25f);
    p.param ("HostOnly").setParamValue (0.5f);
    p.param ("Install").setParamValue (0.75f);
    p.getInputNode().getVolumeParam().setParamValue (-6.0f);
    p.custom = 5;
    // Three differs from the four slots the tests below expect when a scene carries no count. Slot
    // 1 is not set here, so it stands for a blank slot between two filled ones.
    p.setNumMods (3);
    p.setMod (0, AutoMod::lfoMod);
    p.setMod (2, AutoMod::adsrMod);
}

// The plain binary form of a tree, without the header that marks the XML form. The tests use it to
// restore scenes they have edited or built by hand.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

} // namespace

TEST_F (HostState, SaveVarWritesTheSceneInItsFixedOrder)
{
    SceneProcessor p;
    fillSource (p);
    // The name kept in meta comes out as the scene's loaded_preset property, which is checked
    // below.
    p.meta.setProperty ("name", "Cave", nullptr);

    struct Row
    {
        const char* shows;
        bool forHost;
        std::vector<juce::String> children;
    };

    // Both rows expect the same tree except for two children: session and HostOnly appear in the
    // host state alone. Install is in neither list, and a blank slot still gets its own record, so
    // mod1 is listed.
    const Row rows[] = {
        { "a host state: session, Enabled, save modes 0 and 1, stages, slots", true,
          { "session", "intPlugEnabled", "Mix", "Depth", "HostOnly", "inNode", "outNode", "mod0", "mod1", "mod2" } },
        { "a preset scene: no session, save mode 0 only", false,
          { "intPlugEnabled", "Mix", "Depth", "inNode", "outNode", "mod0", "mod1", "mod2" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        const auto tree = p.SaveVar (row.forHost);

        EXPECT_EQ (tree.getType().toString(), "Scripted");
        EXPECT_EQ (childTypes (tree), row.children);
        EXPECT_EQ ((int) tree["numOfMods"], 3);
        EXPECT_EQ ((int) tree["custom"], 5);
        EXPECT_EQ (tree["loaded_preset"].toString(), "Cave");
        EXPECT_FALSE (tree.getChildWithName ("Install").isValid()) << "save mode 2 lives in the settings only";

        EXPECT_DOUBLE_EQ (storedValue (tree, "Mix"), 37.0);
        EXPECT_DOUBLE_EQ (storedValue (tree, "Depth"), 0.25);
        EXPECT_DOUBLE_EQ (storedValue (tree, "intPlugEnabled"), 1.0);
        // A node's parameters are children of the node's own tree, not of the scene, which is why
        // the volume is read through inNode on the next line.
        EXPECT_EQ (childTypes (tree.getChildWithName ("inNode")), (std::vector<juce::String> { "Volume", "Pan", "Mute", "Solo" }));
        EXPECT_DOUBLE_EQ (storedValue (tree.getChildWithName ("inNode"), "Volume"), -6.0);

        // The middle slot was never given a modulator, yet its record must carry the blank kind
        // explicitly.
        const int kinds[] = { AutoMod::lfoMod, AutoMod::blankMod, AutoMod::adsrMod };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ ((int) tree.getChildWithName ("mod" + juce::String (i))["modType"], kinds[i]) << i;

        if (row.forHost)
        {
            // The test processor has nothing to store in its session. An invalid tree would count
            // 0 as well, but the comparison of the child list above has already shown that the
            // session child exists.
            const auto session = tree.getChildWithName ("session");
            EXPECT_EQ (session.getNumChildren() + session.getNumProperties(), 0);
        }
    }
}

// Saves one source and restores it into a fresh target in three ways. What decides over save mode
// 1 is whether a session comes with the scene, not whether the scene contains such values; the
// second row separates the two.
TEST_F (HostState, RoundTripsRestoreWhatTheirSaveModeCarries)
{
    SceneProcessor source;
    fillSource (source);

    enum class Restore { hostState, hostStateWithoutSession, presetLoad };

    struct Row
    {
        const char* shows;
        Restore restore;
        // Either the source's 0.5, when save mode 1 is taken, or the target's own 0.1, when it is
        // not.
        float hostOnlyAfter;
        int sessionLoads;
    };

    const Row rows[] = {
        { "a host state restores save modes 0 and 1 and hands the session over", Restore::hostState, 0.5f, 1 },
        { "a host state without its session restores save mode 0 only, though it carries save mode 1",
          Restore::hostStateWithoutSession, 0.1f, 0 },
        { "a preset scene (no session) restores save mode 0 only", Restore::presetLoad, 0.1f, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        SceneProcessor target;
        // Each value set here differs from the source's, so a restore that did nothing, or one
        // that took too much, shows up in the checks below.
        target.param ("Depth").setParamValue (0.9f);
        target.param ("HostOnly").setParamValue (0.1f);
        target.param ("Install").setParamValue (0.2f);

        if (row.restore == Restore::hostState)
            restoreHostState (target, hostStateOf (source));
        else if (row.restore == Restore::hostStateWithoutSession)
        {
            auto scene = source.SaveVar (true);
            // Makes sure the row tests a value that is present and passed over. If HostOnly were
            // missing from the scene, the target would keep its 0.1 for the wrong reason.
            ASSERT_TRUE (scene.getChildWithName ("HostOnly").isValid());
            scene.removeChild (scene.getChildWithName ("session"), nullptr);
            restoreHostState (target, bytesOf (scene));
        }
        else
        {
            const auto preset = bytesOf (source.SaveVar (false));
            // The last argument says whether the session is to be restored; false makes this a
            // preset load even though the bytes have the same form as a host state.
            target.setStateFromData (preset.getData(), (int) preset.getSize(), false);
        }

        // A host's restore puts the values in place at once; the rest follows with the scene.
        if (row.restore != Restore::presetLoad)
        {
            EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 37.0f) << "in place at once";
            EXPECT_FLOAT_EQ (target.param ("HostOnly").getParamValue(), row.hostOnlyAfter) << "in place at once";
        }

        // Slots, custom and the session are applied with the scene after the call has returned, so
        // checking them before this point could still see the target's old state.
        ASSERT_TRUE (waitUntilSceneApplied (target));

        EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 37.0f);
        EXPECT_FLOAT_EQ (target.param ("Depth").getParamValue(), 0.25f);
        EXPECT_FLOAT_EQ (target.param ("HostOnly").getParamValue(), row.hostOnlyAfter);
        EXPECT_FLOAT_EQ (target.param ("Install").getParamValue(), 0.2f) << "save mode 2 is never taken from a scene";
        EXPECT_FLOAT_EQ (target.getInputNode().getVolumeParam().getParamValue(), -6.0f);
        EXPECT_EQ (target.custom.load(), 5);
        EXPECT_EQ (target.sessionLoads.load(), row.sessionLoads);
        EXPECT_TRUE (target.stateWasSet.load());

        ASSERT_EQ (target.getNumMods(), 3);
        EXPECT_EQ (target.getMod (0)->getType(), AutoMod::lfoMod);
        EXPECT_EQ (target.getMod (1)->getType(), AutoMod::blankMod);
        EXPECT_EQ (target.getMod (2)->getType(), AutoMod::adsrMod);
        EXPECT_EQ (target.getNumModStates(), 3);

        // Only the full restore can match, since the other two leave HostOnly at 0.1. Install
        // still differs between the processors, 0.2 against 0.75, but save mode 2 is not written
        // into the tree and so does not spoil the comparison.
        if (row.restore == Restore::hostState)
            EXPECT_TRUE (target.SaveVar (true).isEquivalentTo (source.SaveVar (true))) << "saving again gives the same state";
    }
}

// The source is saved switched off and the target starts switched on. A master therefore ends at
// 1, its own value, and a sub-processor at 0, the scene's value, from the very same bytes.
TEST_F (HostState, TheMasterKeepsItsEnabledSwitchWhileASubProcessorTakesItFromTheScene)
{
    SceneProcessor source (false);
    source.getEnabledParam().setParamValue (0.0f);
    const auto state = hostStateOf (source);
    ASSERT_DOUBLE_EQ (storedValue (source.SaveVar (true), "intPlugEnabled"), 0.0) << "written into every scene";

    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master" : "sub-processor");
        SceneProcessor target (false);
        // The role has to be set before the restore, because it decides whether the switch in the
        // scene is taken.
        target.setAsMasterProcessor (master);
        restoreHostState (target, state);
        ASSERT_TRUE (waitUntilSceneApplied (target));
        EXPECT_FLOAT_EQ (target.getEnabledParam().getParamValue(), master ? 1.0f : 0.0f);
    }
}

TEST_F (HostState, TheSlotCountComesFromNumOfModsCappedAtTheSlotMaximum)
{
    struct Row
    {
        const char* shows;
        juce::var numOfMods;
        int slots;
    };

    // A count that is missing or is no number falls back to four slots, a stored double is taken
    // as a whole number, and 100000 is cut to maxModSlots, so a damaged state cannot ask for an
    // unbounded number of slots.
    const Row rows[] = {
        { "missing", juce::var(), 4 },
        { "six", 6, 6 },
        { "a stored double", 2.0, 2 },
        { "inflated", 100000, maxModSlots },
        { "not a number", "lots", 4 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        juce::ValueTree scene ("Scripted");
        // One ordinary value goes along in each row, to show that an odd slot count does not stop
        // the rest of the scene from being taken.
        scene.appendChild (juce::ValueTree ("Mix").setProperty ("value", 20.0, nullptr), nullptr);
        // A void entry means that the property is left out altogether, which is the "missing" row;
        // the other rows store their value with its own type.
        if (! row.numOfMods.isVoid())
            scene.setProperty ("numOfMods", row.numOfMods, nullptr);

        SceneProcessor target;
        restoreHostState (target, bytesOf (scene));
        ASSERT_TRUE (waitUntilSceneApplied (target));
        EXPECT_EQ (target.getNumMods(), row.slots);
        EXPECT_EQ (target.getNumModStates(), row.slots);
        EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 20.0f);
    }
}

// Gives each of four slots a record that exercises a different rule, and a target whose slots make
// the outcome visible: a record of another kind for a pinned slot, an empty record, a record
// without a kind, and one with an unknown kind.
TEST_F (HostState, OlderSlotRecordsAndPinnedModulatorsFollowTheSlotRules)
{
    juce::ValueTree scene ("Scripted");
    scene.setProperty ("numOfMods", 4, nullptr);
    scene.appendChild (juce::ValueTree ("mod0").setProperty ("modType", AutoMod::stepSeqMod, nullptr), nullptr); // pinned LFO
    scene.appendChild (juce::ValueTree ("mod1"), nullptr);                                                     // blanks slot 1
    // This record has no modType; its Attack child is what makes it read as an ADSR. The empty
    // mod1 record above has neither, and so clears its slot.
    juce::ValueTree older ("mod2");
    older.appendChild (juce::ValueTree ("Attack"), nullptr);
    scene.appendChild (older, nullptr);                                                                          // an ADSR of old
    scene.appendChild (juce::ValueTree ("mod3").setProperty ("modType", 99, nullptr), nullptr);               // unknown kind

    SceneProcessor target;
    // Slots 0, 1 and 3 are filled so that each has something to keep or lose. Slot 2 is not set,
    // so the ADSR found there afterwards can only come from the older record.
    target.setNumMods (4);
    target.setMod (0, AutoMod::lfoMod);
    // This flag is what pins the modulator. Without it the step sequencer record for slot 0 would
    // replace the LFO.
    target.getMod (0)->builtIn = true;
    target.setMod (1, AutoMod::curveMod);
    target.setMod (3, AutoMod::envFollowerMod);
    const auto pinned = target.getMod (0);

    restoreHostState (target, bytesOf (scene));
    ASSERT_TRUE (waitUntilSceneApplied (target));

    // Compares the objects and not just their kinds, so putting a new LFO in the place of the
    // pinned one would fail too.
    EXPECT_EQ (target.getMod (0).get(), pinned.get()) << "a pinned modulator of another kind stays";
    EXPECT_EQ (target.getMod (1)->getType(), AutoMod::blankMod);
    EXPECT_EQ (target.getMod (2)->getType(), AutoMod::adsrMod);
    EXPECT_EQ (target.getMod (3)->getType(), AutoMod::envFollowerMod) << "a damaged kind leaves the slot alone";
}

TEST_F (HostState, TheOlderXmlStateIsReadWithOrWithoutItsSession)
{
    SceneProcessor source;
    fillSource (source);
    juce::MemoryBlock xmlState;
    // Wraps the XML in JUCE's binary header, the form in which a host would hand it back. The same
    // bytes serve both passes below; only the session flag differs.
    juce::AudioProcessor::copyXmlToBinary (*source.SaveXml (true), xmlState);

    for (const bool keepSession : { true, false })
    {
        SCOPED_TRACE (keepSession ? "host restore" : "preset load");
        SceneProcessor target;
        target.param ("HostOnly").setParamValue (0.1f);
        target.setStateFromData (xmlState.getData(), (int) xmlState.getSize(), keepSession);
        ASSERT_TRUE (waitUntilSceneApplied (target));

        EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 37.0f);
        EXPECT_FLOAT_EQ (target.param ("Depth").getParamValue(), 0.25f);
        EXPECT_FLOAT_EQ (target.param ("HostOnly").getParamValue(), keepSession ? 0.5f : 0.1f);
        EXPECT_EQ (target.custom.load(), 5);
        // The source had three slots, so four shows that its count did not travel with the XML.
        EXPECT_EQ (target.getNumMods(), 4) << "the XML form carries no slots";
    }

    // Hand-written XML with stray text and a binary property is read as far as it is a tree.
    SceneProcessor target;
    // The base64: prefix is how JUCE writes a binary property of a tree as an XML attribute. The
    // text inside Mix and the comment have no counterpart in a tree, and must not keep custom or
    // Mix from being read.
    const auto text = binaryXmlState ("<?xml version=\"1.0\"?><Scripted custom=\"8\" base64:blob=\"AQID\">"
                                 "<Mix value=\"20\">stray text</Mix><!-- a note --></Scripted>");
    restoreHostState (target, text);
    ASSERT_TRUE (waitUntilSceneApplied (target));
    EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 20.0f);
    EXPECT_EQ (target.custom.load(), 8);
}

TEST_F (HostState, AValueStoredAsTextThatIsNoNumberGoesToItsDefaultWithALineAsNaNDoes)
{
    // Collects log lines in memory. Each access takes the lock, because a message may be logged
    // from another thread while the test reads or clears the list.
    struct Lines : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> held (lock);
            lines.add (message);
        }

        juce::String all()
        {
            const std::lock_guard<std::mutex> held (lock);
            return lines.joinIntoString ("\n");
        }

        void clear()
        {
            const std::lock_guard<std::mutex> held (lock);
            lines.clear();
        }

        std::mutex lock;
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);
    // JUCE does not own the current logger, and log lives on this stack. Being declared after log,
    // the guard runs before log is destroyed, also when an assertion leaves the test early, so no
    // dangling logger stays installed.
    const juce::ScopeGuard noLogger { [] { juce::Logger::setCurrentLogger (nullptr); } };

    struct Row
    {
        const char* shows;
        const char* text;
        // xml chooses the form of the data and hostState the way it is loaded; the two are
        // independent, so the reset to the default is checked on both load paths and in both
        // forms.
        bool xml, hostState;
    };

    const Row rows[] = {
        { "a host state holding a word", "abc", false, true },
        { "a host state holding an empty text", "", false, true },
        { "an XML host state holding a word", "abc", true, true },
        { "a preset holding a word", "abc", false, false },
        { "a preset holding an empty text", "", false, false },
        { "an XML preset holding an empty text", "", true, false },
        { "nan as text, the case that was already refused", "nan", false, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        SceneProcessor target;
        target.param ("Mix").setParamValue (37.0f);
        target.param ("Depth").setParamValue (0.9f);
        // Empties the list so that the line looked for at the end must come from this row and not
        // from an earlier one.
        log.clear();
        // JUCE gives the default in the normalised range 0 to 1, while getParamValue uses the
        // parameter's own range, so it is converted before the two are compared.
        const auto mixDefault = target.param ("Mix").convertFrom0to1 (target.param ("Mix").getDefaultValue());

        juce::ValueTree scene ("Scripted");
        // Stored as a string and not as a number. A plain conversion to double would quietly turn
        // "abc" or an empty text into 0, which is the result this test rules out.
        scene.appendChild (juce::ValueTree ("Mix").setProperty ("value", row.text, nullptr), nullptr);
        scene.appendChild (juce::ValueTree ("Depth").setProperty ("value", 0.25, nullptr), nullptr);
        const auto data = row.xml ? binaryXmlState ("<?xml version=\"1.0\"?><Scripted><Mix value=\"" + juce::String (row.text)
                                                    + "\"/><Depth value=\"0.25\"/></Scripted>")
                                  : bytesOf (scene);

        if (row.hostState)
            restoreHostState (target, data);
        else
            target.setStateFromData (data.getData(), (int) data.getSize(), false);

        ASSERT_TRUE (waitUntilSceneApplied (target));
        EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), mixDefault);
        EXPECT_NE (mixDefault, 0.0f) << "a default of 0 would not tell the reset from the text read as 0";
        EXPECT_FLOAT_EQ (target.param ("Depth").getParamValue(), 0.25f) << "the rest of the state is taken";
        // The line has to name the parameter and quote the stored text; for an empty text it
        // therefore shows a pair of empty quotes.
        EXPECT_TRUE (log.all().contains ("Parameter \"Mix\" was stored as \"" + juce::String (row.text) + "\"")) << log.all();
    }
}

TEST_F (HostState, AStateThatCannotBeReadLeavesTheCurrentStateAlone)
{
    SceneProcessor source;
    fillSource (source);
    const auto good = hostStateOf (source);

    juce::String deepXml;
    for (int i = 0; i < 5000; ++i)
        deepXml << "<a>";
    for (int i = 0; i < 5000; ++i)
        deepXml << "</a>";

    // JUCE's binary XML starts with a four-byte marker followed by a four-byte length. Overwriting
    // the bytes from offset 4 makes the block claim 2147483647 bytes of text, far more than it
    // holds, while the marker stays valid.
    juce::MemoryBlock inflatedXml = binaryXmlState ("<Scripted><Mix value=\"20\"/></Scripted>");
    *reinterpret_cast<juce::uint32*> (static_cast<char*> (inflatedXml.getData()) + 4) = 0x7fffffff;

    struct Row
    {
        const char* shows;
        juce::MemoryBlock bytes;
    };

    const Row rows[] = {
        { "no bytes", {} },
        { "not a tree", juce::MemoryBlock ("garbage, not a state", 20) },
        { "a truncated host state", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "XML nested five thousand deep", binaryXmlState ("<Scripted>" + deepXml + "</Scripted>") },
        { "XML with a document type and its entities",
          binaryXmlState ("<!DOCTYPE s [<!ENTITY a \"aaaa\">]><Scripted><Mix value=\"20\"/></Scripted>") },
        { "binary XML whose length exceeds the data", inflatedXml },
    };

    // One target serves all the rows, so harm done by one damaged state would also show in the
    // rows after it.
    SceneProcessor target;
    target.param ("Mix").setParamValue (64.0f);
    const auto before = target.SaveVar (true);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.shows);
        target.setStateInformation (row.bytes.getData(), (int) row.bytes.getSize());
        // There should be no scene to wait for. Running the message loop for a while gives one
        // that was queued by mistake the chance to arrive before the checks.
        pumpMessages (50);
        EXPECT_FALSE (target.isSceneInFlight());
        EXPECT_FLOAT_EQ (target.param ("Mix").getParamValue(), 64.0f);
        EXPECT_TRUE (target.SaveVar (true).isEquivalentTo (before));
    }
}

TEST_F (HostState, ASubProcessorSceneNeverReplacesItsParentsProperties)
{
    SceneProcessor sub;
    sub.param ("Depth").setParamValue (0.3f);
    sub.custom = 9;
    sub.meta.setProperty ("name", "Inner", nullptr);

    juce::ValueTree parent ("Hollowtap");
    // The sub-processor's scene has a numOfMods of its own. Were it written into the parent
    // instead of a child, this 6 would be overwritten.
    parent.setProperty ("numOfMods", 6, nullptr);
    parent.setProperty ("convFile", "room.wav", nullptr);
    sub.saveToTree (parent);

    EXPECT_EQ ((int) parent["numOfMods"], 6);
    EXPECT_EQ (parent["convFile"].toString(), "room.wav");
    // Still the two properties set above, so neither custom nor the preset name has leaked into
    // the parent.
    EXPECT_EQ (parent.getNumProperties(), 2);
    ASSERT_TRUE (parent.getChildWithName ("Scripted").isValid());

    // Parents written the earlier way carried the sub-processor's metadata as their own properties
    // and its asset as their first child; both layouts are read.
    juce::ValueTree earlier ("Hollowtap");
    earlier.copyPropertiesFrom (sub.meta, nullptr);
    earlier.appendChild (juce::ValueTree ("asset").setProperty ("id", 12, nullptr), nullptr);
    // A tree can have only one parent. Appending the child itself would take it out of the first
    // parent, which the loop below still reads.
    earlier.appendChild (parent.getChildWithName ("Scripted").createCopy(), nullptr);

    for (auto* tree : { &parent, &earlier })
    {
        SceneProcessor reader;
        reader.loadFromTree (*tree);
        ASSERT_TRUE (waitUntilSceneApplied (reader));
        EXPECT_FLOAT_EQ (reader.param ("Depth").getParamValue(), 0.3f);
        EXPECT_EQ (reader.custom.load(), 9);
    }
}

// Fills one slot with each modulator kind in a real plug-in instance and restores its state into a
// second one. The slot index equals the index in kinds, so slot 5 holds the MetaMod and slot 6 the
// CurveMod.
TEST_F (HostState, TheTopProcessorsSlotsOfEveryKindSurviveSaveAndRestore)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
    auto& a = dynamic_cast<InternalPlugin&> (*first);
    auto& b = dynamic_cast<InternalPlugin&> (*second);

    const AutoMod::MOD_TYPE kinds[] = { AutoMod::blankMod, AutoMod::lfoMod, AutoMod::envFollowerMod, AutoMod::adsrMod,
                                        AutoMod::stepSeqMod, AutoMod::metaMod, AutoMod::curveMod, AutoMod::midiMod };
    constexpr int numKinds = (int) std::size (kinds);
    // A newly added modulator kind stops the build here until it is listed above, so it cannot be
    // left out of this round trip unnoticed.
    static_assert (numKinds == AutoMod::numModTypes);
    a.setNumMods (numKinds);
    for (int i = 0; i < numKinds; ++i)
        a.setMod (i, kinds[i]);

    // A kind's own settings ride along in its record.
    auto* curve = dynamic_cast<CurveMod*> (a.getMod (6).get());
    ASSERT_NE (curve, nullptr);
    curve->rate.setParamValue (350.0f);
    // The record is taken from the first plug-in before the transfer. It is named mod6, as is the
    // one read back later, because isEquivalentTo compares the type names as well as the contents.
    juce::ValueTree sent ("mod6");
    curve->saveScene (sent);
    dynamic_cast<MetaMod&> (*a.getMod (5)).meta.setParamValue (30.0f);

    restoreHostState (b, hostStateOf (a));
    ASSERT_TRUE (waitUntilSceneApplied (b));

    ASSERT_EQ (b.getNumMods(), numKinds);
    for (int i = 0; i < numKinds; ++i)
        EXPECT_EQ (b.getMod (i)->getType(), kinds[i]) << i;

    juce::ValueTree record ("mod6");
    b.getMod (6)->saveScene (record);
    EXPECT_TRUE (record.isEquivalentTo (sent)) << record.toXmlString() << sent.toXmlString();
    EXPECT_FLOAT_EQ (dynamic_cast<CurveMod&> (*b.getMod (6)).rate.getParamValue(), 350.0f);
    EXPECT_FLOAT_EQ (dynamic_cast<MetaMod&> (*b.getMod (5)).meta.getParamValue(), 30.0f);
}

} // namespace host_state_test
