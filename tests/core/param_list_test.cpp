/*
 * Checks how a parameter list grows on request, finds parameters by index, name and group, links
 * to another list, saves and restores itself, and shares ownership with an audio processor. Lists
 * built from display names cover the plain behaviour. A test processor covers publication, after
 * which the set the host sees stays fixed while placeholders may still be appended. Ownership is
 * proved by parameters that count their own deletion, and thread use by a second thread that reads
 * the published parameters while the main thread grows the list.
 */
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "support/ParamTestSupport.h"

#include <atomic>
#include <thread>

namespace param_list_test
{

using namespace hollowtap::test;

namespace
{
/** A list of parameters with the given display names (range 0..1). */
struct NamedList : ObjectWithParamArray
{
    explicit NamedList (std::initializer_list<const char*> names)
    {
        // The list takes over these raw pointers and deletes them itself as long as they are not
        // published, so nothing here frees them.
        for (const auto* n : names)
            addParam (new MidiParam (n, { 0.0f, 1.0f }));
    }
};

/** Counts deletions of the parameters it hands out, to prove each is deleted exactly once. */
std::atomic<int> countedDeletions { 0 };

struct CountedParam : MidiParam
{
    explicit CountedParam (const char* name) : MidiParam (name, { 0.0f, 1.0f }) {}
    // Counting in the destructor shows both failures: a double deletion raises the total, a leak
    // leaves it short.
    ~CountedParam() override { ++countedDeletions; }
};
} // namespace

// getMidiParam creates what is missing, while getControlParameter and getParamAsValue only look
// up. With three parameters, asking for index 5 must append 3, 4 and 5, giving a count of 6; a
// negative index gives null and appends nothing.
TEST (ParamList, placeholdersAreAppendedUpToTheIndexAskedFor)
{
    NamedList list { "A", "B", "C" };

    EXPECT_EQ (list.getMidiParam (-1), nullptr);
    EXPECT_EQ (list.getNumParams(), 3);
    // These lookups must come before the growing call, since index 3 is null only until a
    // placeholder fills it.
    EXPECT_EQ (list.getControlParameter (3), nullptr);
    EXPECT_EQ (list.getControlParameter (-1), nullptr);
    EXPECT_EQ (list.getParamAsValue (3), nullptr);

    auto* fifth = list.getMidiParam (5);
    ASSERT_EQ (list.getNumParams(), 6);
    EXPECT_EQ (fifth, list.getControlParameter (5));

    for (int i = 3; i <= 5; ++i)
    {
        auto* p = list.getControlParameter (i);
        // A placeholder is named after its zero-based index, so these are "Parameter3" to
        // "Parameter5".
        EXPECT_EQ (p->getName (100), "Parameter" + juce::String (i));
        EXPECT_FLOAT_EQ (p->getMaxRange().start, 0.0f);
        EXPECT_FLOAT_EQ (p->getMaxRange().end, 1.0f);
    }

    EXPECT_EQ (list.getMidiParam (1), list.getControlParameter (1));
    EXPECT_EQ (list.getParamAsValue (1), list.getControlParameter (1)->getParam());
    EXPECT_EQ (list.getControlParameterName (0), "gah");
}

// Both ends of a group are inclusive. Index 2 lies in 0..3 and in 2..5, and the later group wins;
// 5 is still "B", and 7 lies in neither, which gives an empty name.
TEST (ParamList, groupsAnswerWithTheLastAddedGroupContainingTheIndex)
{
    NamedList list {};
    list.addParamGroup (0, 3, "A");
    list.addParamGroup (2, 5, "B");

    EXPECT_EQ (list.getParameterGroup (2), "B");
    EXPECT_EQ (list.getParameterGroup (1), "A");
    EXPECT_EQ (list.getParameterGroup (5), "B");
    EXPECT_EQ (list.getParameterGroup (7), "");
}

// Two parameters share the name "Mix", so only the lower index may be found or changed. Matching
// is case sensitive, and setting an unknown name changes nothing.
TEST (ParamList, namesFindAndSetTheFirstExactMatch)
{
    NamedList list { "Gain", "Mix", "Mix" };
    // The value set by name below is a plain 40, which would lie outside the 0..1 range the list
    // gives its parameters.
    list.getControlParameter (1)->setRange (0.0f, 100.0f);

    EXPECT_EQ (list.getParameterByName ("Mix"), list.getControlParameter (1));
    EXPECT_EQ (list.getParameterByName ("mix"), nullptr);

    list.setParameterByName ("Mix", 40.0);
    EXPECT_FLOAT_EQ (list.getControlParameter (1)->getParamValue(), 40.0f);
    EXPECT_FLOAT_EQ (list.getControlParameter (2)->getParamValue(), 0.0f);

    list.setParameterByName ("Nothing", 1.0);
    EXPECT_FLOAT_EQ (list.getControlParameter (0)->getParamValue(), 0.0f);
    EXPECT_FLOAT_EQ (list.getControlParameter (1)->getParamValue(), 40.0f);
}

// An empty list grows to the other list's count of three. Because "Enabled" is skipped, index 0
// links to "Mix" and index 1 to "Decay", which leaves index 2 without a partner.
TEST (ParamList, linkingToAnotherListSkipsItsEnabledSwitch)
{
    NamedList other { "Enabled", "Mix", "Decay" };
    NamedList list {};

    list.linkToOtherParamArray (&other);

    ASSERT_EQ (list.getNumParams(), 3);
    auto* first = list.getControlParameter (0);
    auto* second = list.getControlParameter (1);
    auto* third = list.getControlParameter (2);

    // Identifiers count from one, unlike the display names of placeholders made by getMidiParam.
    EXPECT_EQ (first->getIdentifier().toString(), "Parameter1");
    EXPECT_EQ (third->getIdentifier().toString(), "Parameter3");

    EXPECT_EQ (first->getParam(), other.getControlParameter (1)->getParam());
    EXPECT_EQ (first->getName (100), "Mix");
    EXPECT_EQ (second->getParam(), other.getControlParameter (2)->getParam());
    EXPECT_EQ (second->getName (100), "Decay");

    // The leftover parameter must keep a value of its own, shared with none of the other list's
    // three.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE (third->getParam(), other.getControlParameter (i)->getParam());

    // Parameters past the other list's end are unlinked; null unlinks everything.
    NamedList shorter { "Only" };
    // This list does not start with "Enabled", so nothing is skipped and index 0 links to index 0.
    // Index 1 has no partner now and loses its borrowed name.
    list.linkToOtherParamArray (&shorter);
    EXPECT_EQ (first->getParam(), shorter.getControlParameter (0)->getParam());
    EXPECT_EQ (second->getName (100), "");

    // `shorter` is declared after `list` and is destroyed before it, so no link to it is left by
    // then.
    list.linkToOtherParamArray (nullptr);
    EXPECT_NE (first->getParam(), shorter.getControlParameter (0)->getParam());
    EXPECT_EQ (first->getName (100), "");
}

// Saving adds one child per parameter, with the parameter's name as its type. The second list uses
// the same names so that each child finds its counterpart.
TEST (ParamList, theWalksVisitEveryParameterInOrder)
{
    NamedList list { "A", "B" };
    list.getControlParameter (1)->updateValue (0.5f, true, 0.0);

    juce::ValueTree scene ("scene");
    list.saveScene (scene);
    ASSERT_EQ (scene.getNumChildren(), 2);
    EXPECT_TRUE (scene.getChild (0).hasType ("A"));
    EXPECT_TRUE (scene.getChild (1).hasType ("B"));

    NamedList restored { "A", "B" };
    restored.loadScene (scene);
    EXPECT_FLOAT_EQ (restored.getControlParameter (1)->getParamValue(), 0.5f);

    juce::ValueTree settings ("settings");
    // Only the first parameter is inverted, so a load that mixed up the order would show in the
    // second.
    list.getControlParameter (0)->setInverted (true);
    list.saveSettings (settings);
    restored.loadSettings (settings);
    EXPECT_TRUE (restored.getControlParameter (0)->isInverted());
    EXPECT_FALSE (restored.getControlParameter (1)->isInverted());
}

TEST (ParamList, publishedParametersBelongToTheFrameworkAndLaterPlaceholdersToTheList)
{
    // The counter is shared by the whole program, so it is reset in case the test runs more than
    // once.
    countedDeletions = 0;

    {
        ParamTestProcessor processor;
        processor.addParam (new CountedParam ("One"));
        processor.addParam (new CountedParam ("Two"));
        EXPECT_EQ (processor.publishParamsTo (processor), 2);

        EXPECT_EQ (processor.getParameters().size(), 2);
        EXPECT_EQ (processor.getNumPublishedParams(), 2);
        EXPECT_EQ (processor.getControlParameter (1)->getParameterIndex(), 1);

        // A widget's placeholder after publication never reaches the host, even when publishing again.
        auto* placeholder = processor.getMidiParam (3);
        ASSERT_NE (placeholder, nullptr);
        EXPECT_EQ (processor.publishParamsTo (processor), 0);
        EXPECT_EQ (processor.getParameters().size(), 2);
        EXPECT_EQ (processor.getNumPublishedParams(), 2);
        EXPECT_EQ (processor.getPublishedParam (2), nullptr);
        EXPECT_FALSE (placeholder->hasHostIndex());
    }

    // Both published parameters were deleted once, by the framework; the placeholders by the list.
    EXPECT_EQ (countedDeletions, 2);

    {
        NamedList unpublished {};
        // This parameter is never published, so the list itself must delete it at the end of the
        // block, which takes the count from 2 to 3.
        unpublished.addParam (new CountedParam ("Three"));
    }

    EXPECT_EQ (countedDeletions, 3);
}

TEST (ParamList, theAudioThreadWalksThePublishedParametersWhilePlaceholdersAreAppended)
{
    ParamTestProcessor processor;

    for (int i = 0; i < 8; ++i)
        processor.addParam (new MidiParam ("P" + juce::String (i), { 0.0f, 1.0f }))->updateValue (0.5f, false, 0.0);

    processor.publishParamsTo (processor);

    std::atomic<bool> stop { false };
    std::atomic<int> walks { 0 };
    std::atomic<bool> consistent { true };

    std::thread audio ([&]
                       {
                           while (! stop)
                           {
                               // Eight parameters at 0.5 add up to exactly 4.0 in float, so a
                               // plain comparison is enough to spot a missing or foreign
                               // parameter.
                               float sum = 0.0f;

                               // The bound is read again on each step, and any index below it must
                               // give a usable pointer even while the list's storage is being
                               // replaced.
                               for (int i = 0; i < processor.getNumPublishedParams(); ++i)
                                   sum += processor.getPublishedParam (i)->getParamValue();

                               if (sum != 4.0f)
                                   consistent = false;

                               ++walks;
                           }
                       });

    // Far more than the list's first storage holds, so it grows several times under the walker.
    for (int i = 8; i < 600; ++i)
        processor.getMidiParam (i);

    // Waits for at least 100 finished walks, so that the result does not rest on a thread that
    // hardly ran.
    while (walks < 100)
        std::this_thread::yield();

    stop = true;
    audio.join();

    EXPECT_TRUE (consistent);
    EXPECT_EQ (processor.getNumParams(), 600);
    EXPECT_EQ (processor.getNumPublishedParams(), 8);
}

} // namespace param_list_test
