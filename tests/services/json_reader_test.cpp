// Replies read as value trees: the shapes the readers of replies rely on, and what an untrusted
// body can and cannot do to the tree.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/shared_state_fixture.h"
#include "services/JsonToJuce.h"

namespace json_reader_test
{

namespace
{
// Parses the body into a fresh "response" tree and checks the reader's result against
// expectedResult. A mismatch is reported with the body but does not stop the test, and the tree is
// returned either way, so callers can also check what a refused body left behind.
juce::ValueTree read (const juce::String& json, bool expectedResult = true)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    EXPECT_EQ (reader.ReadJsonSynchronous (json, tree), expectedResult) << json;
    return tree;
}

// Objects inside one another around the number 1: nested (2) gives {"a":{"a":1}}. The level count
// includes the outermost object.
juce::String nested (int levels)
{
    return juce::String::repeatedString ("{\"a\":", levels) + "1" + juce::String::repeatedString ("}", levels);
}
} // namespace

// Values that are objects or arrays become children, plain ones become properties. The members run
// page, items, info in the text, so info is child 0 and items is child 1.
TEST (JsonReader, TheWorkedExampleGivesChildrenAndPropertiesInReverseOrder)
{
    const auto tree = read (R"({"page":1,"items":[{"name":"A"},"B"],"info":{"x":2}})");

    EXPECT_EQ (tree.getType().toString(), "response");
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "info");
    EXPECT_TRUE (tree.getChild (0)["x"].isInt());
    EXPECT_EQ ((int) tree.getChild (0)["x"], 2);

    const auto items = tree.getChild (1);
    EXPECT_EQ (items.getType().toString(), "items");
    ASSERT_EQ (items.getNumChildren(), 1);
    EXPECT_EQ (items.getChild (0).getType().toString(), "object");
    EXPECT_EQ (items.getChild (0)["name"].toString(), "A");
    // "B" is the only plain item, yet its property is named "1": the name is the item's position
    // in the array, and position 0 went to the object, which became a child.
    ASSERT_EQ (items.getNumProperties(), 1);
    EXPECT_TRUE (items["1"].isString());
    EXPECT_EQ (items["1"].toString(), "B");

    ASSERT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ ((int) tree["page"], 1);
}

// Properties and children are separate lists, each reversed on its own: a, b come out as b, a and
// c, d as d, c.
TEST (JsonReader, MembersOfOneObjectComeOutInReverseOrder)
{
    const auto tree = read (R"({"a":1,"b":2,"c":{},"d":[]})");

    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "b");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "a");
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "d");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "c");
}

// An empty or blank body counts as a successful read although it adds nothing, so a true result
// alone does not tell a caller that there is data. A bare string, number, true or null is a
// failure.
TEST (JsonReader, BodiesThatAreNotAnObjectOrArrayLeaveTheTreeEmpty)
{
    struct Case { const char* body; bool parses; };
    const Case cases[] = {
        { "<html><body><h1>Service Unavailable</h1></body></html>", false },
        { "", true },
        { "  \r\n\t ", true },
        { "\"text\"", false },
        { "42", false },
        { "true", false },
        { "null", false },
        { "{\"a\":", false },
    };

    for (const auto& c : cases)
    {
        const auto tree = read (c.body, c.parses);
        EXPECT_EQ (tree.getNumProperties(), 0) << c.body;
        EXPECT_EQ (tree.getNumChildren(), 0) << c.body;
    }
}

TEST (JsonReader, AFailedReadLeavesWhatTheTreeAlreadyHeld)
{
    juce::ValueTree tree ("response");
    tree.setProperty ("kept", 1, nullptr);
    JsonToJuceReader reader;

    EXPECT_FALSE (reader.ReadJsonSynchronous ("<html>", tree));
    // Well-formed but one level too deep, so this fails for a different reason than the markup
    // above; neither may add anything or clear the property set before.
    EXPECT_FALSE (reader.ReadJsonSynchronous (nested (65), tree));
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

// Items keep their array order among the children, unlike the members of an object. Positions 0
// and 3 hold containers and so leave gaps in the property names, which run "1", "2", "4", "5".
TEST (JsonReader, ATopLevelArrayFillsTheTreeWithObjectChildrenAndIndexProperties)
{
    const auto tree = read (R"([{"id":7},"x",3,[1,[2]],null,true])");

    EXPECT_EQ (tree.getType().toString(), "response");
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "object");
    EXPECT_EQ ((int) tree.getChild (0)["id"], 7);

    // A nested array is read into an "object" child, never a child named after arrays.
    const auto inner = tree.getChild (1);
    EXPECT_EQ (inner.getType().toString(), "object");
    EXPECT_EQ (inner["0"].toString(), "1");
    ASSERT_EQ (inner.getNumChildren(), 1);
    EXPECT_EQ (inner.getChild (0).getType().toString(), "object");
    EXPECT_EQ (inner.getChild (0)["0"].toString(), "2");

    EXPECT_EQ (tree["1"].toString(), "x");
    EXPECT_EQ (tree["2"].toString(), "3");
    EXPECT_TRUE (tree["2"].isString());
    // A null item is kept as empty text. A missing property would also read as "", so the
    // hasProperty check is what tells the two apart.
    EXPECT_EQ (tree["4"].toString(), "");
    EXPECT_TRUE (tree.hasProperty ("4"));
    EXPECT_EQ (tree["5"].toString(), "1");
    EXPECT_FALSE (tree.hasProperty ("0"));
    EXPECT_FALSE (tree.hasProperty ("3"));
}

// 5000000000 is above 2147483647, the largest 32-bit int, so it must arrive as an int64. In an
// array the same kinds turn to text, with true as "1".
TEST (JsonReader, NumbersKeepTheirKindInObjectsAndBecomeTextInArrays)
{
    const auto tree = read (R"({"i":3,"big":5000000000,"d":2.5,"t":true,"s":"x","n":null,"arr":[3,2.5,true]})");

    EXPECT_TRUE (tree["i"].isInt());
    EXPECT_TRUE (tree["big"].isInt64());
    EXPECT_EQ ((juce::int64) tree["big"], 5000000000LL);
    EXPECT_TRUE (tree["d"].isDouble());
    EXPECT_DOUBLE_EQ ((double) tree["d"], 2.5);
    EXPECT_TRUE (tree["t"].isBool());
    EXPECT_TRUE (tree["s"].isString());
    EXPECT_TRUE (tree.hasProperty ("n"));
    // A missing property is void as well, so this means something only together with the
    // hasProperty check before it.
    EXPECT_TRUE (tree["n"].isVoid());

    const auto arr = tree.getChildWithName ("arr");
    for (const auto* index : { "0", "1", "2" })
        EXPECT_TRUE (arr[index].isString()) << index;
    EXPECT_EQ (arr["0"].toString(), "3");
    EXPECT_EQ (arr["1"].toString(), "2.5");
    EXPECT_EQ (arr["2"].toString(), "1");
}

TEST (JsonReader, NestingIsAcceptedTo64LevelsAndRefusedBeyond)
{
    auto tree = read (nested (64));
    int depth = 0;
    // Walks down to the innermost object. The outermost one fills the response tree itself, so 64
    // levels give 63 steps, and the last tree holds the 1 as a property.
    for (auto t = tree.getChildWithName ("a"); t.isValid(); t = t.getChildWithName ("a"))
    {
        ++depth;
        tree = t;
    }
    EXPECT_EQ (depth, 63);
    EXPECT_EQ ((int) tree["a"], 1);

    read (nested (65), false);
    read (juce::String::repeatedString ("[", 100000), false);

    // Brackets inside strings are text, not nesting.
    const auto text = read ("{\"s\":\"" + juce::String::repeatedString ("[{\\\"", 200) + "\"}");
    // The string holds 400 opening brackets, far over the limit of 64, and each escaped quote must
    // neither end it nor stay escaped.
    EXPECT_TRUE (text["s"].toString().startsWith ("[{\""));
}

TEST (JsonReader, StringsOfEitherQuoteKindHideNoNesting)
{
    // The framework's parser takes '...' for values too: a double quote inside one must not make
    // the brackets after it look like text.
    const auto levels = 1000000;
    // The body is ['"',[[[...]]],"x"]. A depth check that knew only double quotes would take
    // everything from the quote in '"' to the one before x for a string and miss a million levels.
    read ("['\"'," + juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels) + ",\"x\"]",
          false);
    // The reverse case: an apostrophe inside a double-quoted string must not open a string that
    // hides the 65 levels after it.
    read ("[\"'\"," + nested (65) + "]", false);

    const auto tree = read (R"({"s":"it's [\"so\"]","arr":['say "hi" [[{',"]"]})");
    EXPECT_EQ (tree["s"].toString(), "it's [\"so\"]");
    const auto arr = tree.getChildWithName ("arr");
    EXPECT_EQ (arr["0"].toString(), "say \"hi\" [[{");
    EXPECT_EQ (arr["1"].toString(), "]");
}

TEST (JsonReader, ContainersAreReadToTheirLimitsAndRefusedBeyond)
{
    // Members are named from firstName on while their values count from 0: object (2, 4) gives
    // {"k4":0,"k5":1}.
    const auto object = [] (int members, int firstName = 0)
    {
        juce::StringArray parts;
        for (int i = 0; i < members; ++i)
            parts.add ("\"k" + juce::String (firstName + i) + "\":" + juce::String (i));
        return "{" + parts.joinIntoString (",") + "}";
    };
    // Needs items to be at least 1, since the last item is added whatever the count.
    const auto array = [] (int items, const juce::String& item)
    {
        return "[" + juce::String::repeatedString (item + ",", items - 1) + item + "]";
    };
    constexpr int most = JsonToJuceReader::maxProperties;

    // An object's members all have names of their own: the names bound it first.
    constexpr int names = JsonToJuceReader::maxDistinctNames;
    const auto whole = read (object (names));
    EXPECT_EQ (whole.getNumProperties(), names);
    EXPECT_EQ ((int) whole["k" + juce::String (names - 1)], names - 1);
    EXPECT_EQ (read (array (most, "0")).getNumProperties(), most);

    // Items that are objects or arrays become children, which cost nothing to add: a long list of
    // small records is a real reply.
    EXPECT_EQ (read ("{\"a\":" + array (20000, "{\"a\":1}") + "}").getChild (0).getNumChildren(), 20000);
    // 200000 small objects in all, but they share the one name "a", so the limit on different
    // names is not touched.
    EXPECT_EQ (read (array (2000, array (100, "{\"a\":1}"))).getNumChildren(), 2000);

    // Different member names up to the limit, spread over many small objects, and one beyond.
    const auto spreadNames = [&] (int count)
    {
        juce::StringArray objects;
        // No name repeats between objects: a count of 10 gives objects of 4, 4 and 2 members,
        // named k0 to k9.
        for (int first = 0; first < count; first += 4)
            objects.add (object (juce::jmin (4, count - first), first));
        return "[" + objects.joinIntoString (",") + "]";
    };
    // Holds only while maxDistinctNames is a multiple of 4; otherwise a shorter last object would
    // add one more child.
    EXPECT_EQ (read (spreadNames (names)).getNumChildren(), names / 4);

    for (const auto& refused : { object (most + 1), object (200000), array (most + 1, "0"),
                                 "{\"a\":" + array (200000, "0") + "}", "[" + array (most + 1, "\"x\"") + "]",
                                 spreadNames (names + 1),
                                 // wide trees that together cost more to fill than any real reply
                                 "[" + array (8000, "0") + "," + array (8000, "0") + "]" })
    {
        const auto tree = read (refused, false);
        // Neither count can be negative, so a sum of 0 means that the refused body left no
        // properties and no children.
        EXPECT_EQ (tree.getNumProperties() + tree.getNumChildren(), 0);
    }
}

// An empty string is not a valid juce::Identifier, so such members cannot be stored. They are
// dropped at any depth, plain or container, without failing the read: "x" stays as a child with
// nothing in it.
TEST (JsonReader, MembersWithEmptyNamesAreSkipped)
{
    const auto tree = read (R"({"":1,"ok":2,"x":{"":{"y":1}},"":[1]})");

    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ ((int) tree["ok"], 2);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getNumChildren(), 0);
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name; the
// fixture supplies appDir().
class JsonReaderFiles : public hollowtap::test::SharedStateTest {};

TEST_F (JsonReaderFiles, ATrackDescriptionIsSavedUnderOneLegalFileName)
{
    JsonToJuceReader reader;
    reader.targetTree = juce::ValueTree ("track");
    // A tree without properties is not saved.
    EXPECT_FALSE (reader.saveToFile());

    reader.targetTree.setProperty ("Artist", "../../Some/One", nullptr);
    reader.targetTree.setProperty ("filename", "take:1.wav", nullptr);
    reader.targetTree.setProperty ("path", "/p/take.wav", nullptr);
    ASSERT_TRUE (reader.saveToFile());

    const auto folder = appDir().getChildFile ("TrackData");
    // The search does not enter subfolders, so the slashes in the artist must not have led to a
    // folder of their own: the one file has to lie directly in TrackData.
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_FALSE (files[0].getFileName().containsChar ('/'));
    // savedPath takes the track's "path" property, not the place of the file just written.
    EXPECT_EQ (reader.savedPath, "/p/take.wav");

    juce::FileInputStream in (files[0]);
    // Only the file name is made legal; the saved tree keeps the artist and filename as they were
    // set.
    EXPECT_TRUE (juce::ValueTree::readFromStream (in).isEquivalentTo (reader.targetTree));
}

} // namespace json_reader_test
