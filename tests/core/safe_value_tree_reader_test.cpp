/*
 * Checks that SafeValueTreeReader rebuilds well-formed ValueTree bytes and answers cut, extended,
 * hostile, oversized or randomly damaged input with an invalid tree or, for random damage, at
 * least without crashing. Good input comes from JUCE's own writer through bytesOf; input that
 * writer would not produce is spelled out byte by byte with nested, rootWith and oneProperty. Most
 * tests go through the read helper, and a few call the pointer, stream or file entry points
 * directly. A refusal shows only as isValid() being false, so tests pair it with a similar input
 * that is accepted where they need to show the cause.
 */
#include "core/SafeValueTreeReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace safe_value_tree_reader_test
{

namespace
{
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::ValueTree read (const juce::MemoryBlock& bytes, const SafeValueTreeReader::Limits& limits = {})
    {
        return SafeValueTreeReader::readFromData (bytes, limits);
    }

    /** A tree that uses every kind of value the binary form knows. */
    juce::ValueTree richTree()
    {
        // The values are chosen for their edge cases: a negative int, a number too large for 32
        // bits, both booleans, an empty string, an array inside an array and a void value. The
        // children add a second and third level and a tree with neither properties nor children.
        juce::ValueTree root ("userData");
        root.setProperty ("int", 42, nullptr);
        root.setProperty ("negative", -7, nullptr);
        root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
        root.setProperty ("double", 0.2, nullptr);
        root.setProperty ("yes", true, nullptr);
        root.setProperty ("no", false, nullptr);
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows, and e is one.
        root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac")), nullptr);
        root.setProperty ("empty", juce::String(), nullptr);
        // The size is passed explicitly since the block starts with a zero byte and would be empty
        // if measured as a C string.
        root.setProperty ("blob", juce::MemoryBlock ("\0\1\2\3", 4), nullptr);
        root.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, false } }, nullptr);
        root.setProperty ("nothing", juce::var(), nullptr);

        juce::ValueTree child ("Hollowtap", { { "version", 0.2f } });
        child.appendChild (juce::ValueTree ("midiMap", { { "channel", 1 } }), nullptr);
        root.appendChild (child, nullptr);
        root.appendChild (juce::ValueTree ("Empty"), nullptr);
        return root;
    }

    /** Nesting of the given depth: each tree holds one child. */
    juce::MemoryBlock nested (int depth)
    {
        // Each level is a type name, a property count of 0 and a child count, which is 1 except at
        // the innermost level. Depth 2 is therefore "n" 0 1 "n" 0 0. Writing the bytes in a loop
        // avoids building a real tree, whose own writing would recurse once per level.
        juce::MemoryOutputStream out;
        for (int i = 0; i < depth; ++i)
        {
            out.writeString ("n");
            out.writeCompressedInt (0);
            out.writeCompressedInt (i + 1 < depth ? 1 : 0);
        }
        return out.getMemoryBlock();
    }

    // Writes only the type name. The body must supply everything after it, starting with the
    // property count, which lets a test put a bad number in either count.
    juce::MemoryBlock rootWith (const std::function<void (juce::MemoryOutputStream&)>& body)
    {
        juce::MemoryOutputStream out;
        out.writeString ("root");
        body (out);
        return out.getMemoryBlock();
    }

    // One property named "p" whose value the caller writes, and no children.
    juce::MemoryBlock oneProperty (const std::function<void (juce::MemoryOutputStream&)>& value)
    {
        // The callback has to write the whole value: its length, then the marker byte, then the
        // payload. The length counts the marker, so an int of four bytes has length 5.
        return rootWith ([&] (juce::MemoryOutputStream& out)
        {
            out.writeCompressedInt (1);
            out.writeString ("p");
            value (out);
            out.writeCompressedInt (0);
        });
    }
}

//==============================================================================
TEST (SafeValueTreeReader, ReadsBackEveryKindOfValueTheFrameworkWrites)
{
    const auto original = richTree();
    const auto copy = read (bytesOf (original));

    ASSERT_TRUE (copy.isValid());
    // Equality of var values is loose across number types, so the type checks below are needed to
    // see that int64, binary and void came back as such.
    EXPECT_TRUE (copy.isEquivalentTo (original));
    EXPECT_TRUE (copy["int64"].isInt64());
    EXPECT_TRUE (copy["blob"].isBinaryData());
    EXPECT_TRUE (copy["nothing"].isVoid());

    // The framework's own reader agrees on what was read.
    const auto bytes = bytesOf (original);
    // The stream refers to the bytes without copying them, so they have to stay alive while it is
    // read.
    juce::MemoryInputStream in (bytes, false);
    EXPECT_TRUE (juce::ValueTree::readFromStream (in).isEquivalentTo (copy));
}

TEST (SafeValueTreeReader, EveryTruncationAndAnyTrailingByteReadsAsNoTree)
{
    const auto bytes = bytesOf (richTree());

    // Starts at length 0, so empty input is covered as well. The pointer overload is used to pass
    // a shorter length without copying the block.
    for (size_t length = 0; length < bytes.getSize(); ++length)
        EXPECT_FALSE (SafeValueTreeReader::readFromData (bytes.getData(), length).isValid()) << "cut at " << length;

    // The tree itself is complete here; the single byte left over is enough to refuse it.
    auto longer = bytes;
    longer.append ("\0", 1);
    EXPECT_FALSE (read (longer).isValid());
}

// Each row breaks one rule and keeps the rest plausible. The two-byte int declares length 3, which
// is its marker plus two bytes, so the length is honest and only the type's size is wrong. The
// array declares 6: one marker byte and five for the compressed count. In the bad UTF-8 string, c3
// opens a two-byte character but 28 cannot continue it.
TEST (SafeValueTreeReader, HostileCountsLengthsAndEncodingsReadAsNoTree)
{
    struct Row { juce::MemoryBlock bytes; const char* shows; };
    const Row rows[] = {
        { rootWith ([] (auto& o) { o.writeCompressedInt (0x7fffffff); }), "property count beyond the bytes left" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (-1); o.writeCompressedInt (0); }), "negative property count" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (0); o.writeCompressedInt (0x7fffffff); }), "child count beyond the bytes left" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (0); o.writeCompressedInt (-3); }), "negative child count" },
        { rootWith ([] (auto& o) { o.writeByte (5); o.writeInt (1); }), "a compressed number of five bytes" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (0x7fffffff); o.writeByte (5); }), "string length beyond the bytes left" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (0x7fffffff); o.writeByte (8); }), "blob length beyond the bytes left" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (6); o.writeByte (7); o.writeCompressedInt (0x7fffffff); }), "array count beyond its bytes" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (3); o.writeByte (1); o.writeShort (1); }), "an int of two bytes" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (4); o.writeByte (5); o.write ("ab", 2); o.writeByte (1); }), "a string without its terminator" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (4); o.writeByte (5); o.write ("\xc3\x28", 2); o.writeByte (0); }), "a string that is not UTF-8" },
        { oneProperty ([] (auto& o) { o.writeCompressedInt (2); o.writeByte (77); o.writeByte (0); }), "an unknown value marker" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (1); o.writeByte (0); o.writeCompressedInt (0); o.writeCompressedInt (0); }), "an empty property name" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (0); o.writeCompressedInt (1); o.writeByte (0); o.writeCompressedInt (0); o.writeCompressedInt (0); }), "a child without a type" },
        { rootWith ([] (auto& o) { o.writeCompressedInt (1); o.write ("\xff\xfe", 2); o.writeByte (0); o.writeCompressedInt (0); o.writeCompressedInt (0); }), "a name that is not UTF-8" },
        { nested (100000), "nesting that would overflow the stack" },
    };

    for (const auto& row : rows)
    {
        // A reader that believed a count of 0x7fffffff could loop or allocate for a long time
        // before failing, so the time is bounded too. The steady clock is not moved by changes to
        // the system time.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (read (row.bytes).isValid()) << row.shows;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5)) << row.shows << " must not hang";
    }
}

// Each limit is tested as a pair, the largest accepted size and one more, so an off-by-one in
// either direction fails.
TEST (SafeValueTreeReader, TheLimitsAreHonouredExactly)
{
    SafeValueTreeReader::Limits limits;
    limits.maxDepth = 8;
    EXPECT_TRUE (read (nested (8), limits).isValid());
    EXPECT_FALSE (read (nested (9), limits).isValid());

    const auto blob = [] (size_t size)
    {
        return bytesOf (juce::ValueTree ("root", { { "b", juce::MemoryBlock (size, true) } }));
    };
    // The depth limit of 8 stays in force from here on, which does no harm because these trees
    // have a single level.
    limits.maxBlobBytes = 100;
    EXPECT_TRUE (read (blob (100), limits).isValid());
    EXPECT_FALSE (read (blob (101), limits).isValid());

    juce::ValueTree wide ("root");
    for (int i = 0; i < 10; ++i)
        wide.setProperty ("p" + juce::String (i), i, nullptr);
    limits.maxPropertiesPerTree = 10;
    EXPECT_TRUE (read (bytesOf (wide), limits).isValid());
    limits.maxPropertiesPerTree = 9;
    EXPECT_FALSE (read (bytesOf (wide), limits).isValid());

    // Back to the defaults, since the property limit of 9 would refuse this tree before the names
    // were put to the test.
    limits = {};
    limits.maxDistinctNames = 11; // "root" and ten property names
    EXPECT_TRUE (read (bytesOf (wide), limits).isValid());
    limits.maxDistinctNames = 10;
    EXPECT_FALSE (read (bytesOf (wide), limits).isValid());

    limits = {};
    const auto bytes = bytesOf (richTree());
    limits.maxBytes = bytes.getSize();
    EXPECT_TRUE (read (bytes, limits).isValid());
    limits.maxBytes = bytes.getSize() - 1;
    EXPECT_FALSE (read (bytes, limits).isValid());

    // The same limit through the stream entry point, with input that is exactly one byte too long.
    juce::MemoryInputStream stream (bytes, false);
    EXPECT_FALSE (SafeValueTreeReader::readFromStream (stream, limits).isValid()) << "an oversized stream";
}

TEST (SafeValueTreeReader, RandomDamageNeverCrashesTheReader)
{
    // Meant to run under the sanitizers as well: any read outside the input shows there.
    const auto original = bytesOf (richTree());
    // A fixed seed makes a failing round repeatable.
    juce::Random random (20240611);
    int accepted = 0;

    for (int round = 0; round < 5000; ++round)
    {
        // A fresh copy each round keeps damage from adding up, so each input is at most four bytes
        // away from a good one.
        auto damaged = original;
        auto* data = static_cast<juce::uint8*> (damaged.getData());

        // The count is lowered before it is compared, so a start value of 1 to 4 gives exactly
        // that many overwritten bytes.
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            data[random.nextInt ((int) damaged.getSize())] = (juce::uint8) random.nextInt (256);

        accepted += read (damaged).isValid() ? 1 : 0;
    }

    // Some damaged inputs are rightly accepted: the random byte may equal the old one or change
    // only the content of a value. That leaves no exact count to expect.
    EXPECT_LT (accepted, 5000) << "damage must be noticed at least sometimes";
}

TEST (SafeValueTreeReader, FilesThatAreMissingOrTooLargeReadAsNoTree)
{
    // The random name keeps test runs that share the scratch folder apart.
    const auto folder = hollowtap::test::scratchRoot().getChildFile ("reader-" + juce::Uuid().toDashedString());
    folder.createDirectory();

    EXPECT_FALSE (SafeValueTreeReader::readFromFile (folder.getChildFile ("missing")).isValid());
    EXPECT_FALSE (SafeValueTreeReader::readFromFile (folder).isValid()) << "a folder";

    const auto file = folder.getChildFile ("tree");
    const auto bytes = bytesOf (richTree());
    // Reading the file successfully first shows that the refusal below comes from the 16-byte
    // limit and not from the file.
    file.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (SafeValueTreeReader::readFromFile (file).isEquivalentTo (richTree()));

    SafeValueTreeReader::Limits small;
    small.maxBytes = 16;
    EXPECT_FALSE (SafeValueTreeReader::readFromFile (file, small).isValid());

    // The checks above are EXPECTs, which do not leave the test, so the folder is removed even
    // when one fails.
    folder.deleteRecursively();
}

} // namespace safe_value_tree_reader_test
