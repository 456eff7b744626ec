// Reading service replies: how long a reply of each hostile shape takes to be read or refused,
// at sizes up to the client's 8 MiB cap. Prints one row per shape; judges nothing.

#include "BenchCommands.h"
#include "BenchSupport.h"

#include "services/JsonToJuce.h"

#include <iostream>
#include <string>

namespace
{
constexpr size_t replyCapBytes = 8u * 1024u * 1024u;

std::string replyRepeatUntil (const std::string& head, const std::string& unit, const std::string& tail, size_t total)
{
    std::string text (head);
    while (text.size() + unit.size() + tail.size() <= total)
        text += unit;
    return text + tail;
}

std::string replyWideObject (int members)
{
    std::string text ("{");
    for (int i = 0; i < members; ++i)
        text += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":1";
    return text + "}";
}

/** Objects of `members` distinct names each, in one array, up to `total` bytes. */
std::string replyManyWideObjects (int members, size_t total)
{
    const auto one = replyWideObject (members);
    std::string text ("[");
    while (text.size() + one.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + one;
    return text + "]";
}

/** Arrays of `items` numbers each, in arrays of `items`, up to `total` bytes. */
std::string replyGridOfScalars (int items, size_t total)
{
    std::string row ("[");
    for (int i = 0; i < items; ++i)
        row += i > 0 ? ",0" : "0";
    row += "]";
    std::string text ("[");
    while (text.size() + row.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + row;
    return text + "]";
}

/** Small objects, a hundred to an array, in an array of arrays, up to `total` bytes. */
std::string replyManySmallObjects (size_t total)
{
    std::string group ("[");
    for (int i = 0; i < 100; ++i)
        group += i > 0 ? ",{\"a\":1}" : "{\"a\":1}";
    group += "]";
    std::string text ("[");
    while (text.size() + group.size() + 2 <= total)
        text += (text.size() > 1 ? "," : "") + group;
    return text + "]";
}

void printReplyRow (const char* shape, const std::string& body)
{
    const auto text = juce::String::fromUTF8 (body.data(), (int) body.size());
    juce::ValueTree tree ("response");
    const auto start = bench::wallSeconds();
    bool read = false;
    {
        JsonToJuceReader reader;
        read = reader.ReadJsonSynchronous (text, tree);
    }
    const auto seconds = bench::wallSeconds() - start;
    std::cout << "| " << shape << " | " << juce::String ((double) body.size() / (1024.0 * 1024.0), 2) << " | "
              << (read ? "read" : "refused") << " | " << juce::String (seconds * 1000.0, 1) << " |\n";
}
} // namespace

int bench::runReplyBench (const Arguments&)
{
    std::cout << "\n### Service replies read or refused (JsonToJuceReader, message-thread cost)\n\n"
              << "| shape | MiB | outcome | ms |\n|---|---|---|---|\n";

    printReplyRow ("a real pack list (2,000 packs of 12 members)",
         replyRepeatUntil ("{\"packs\":[", "{\"id\":1,\"name\":\"Pack\",\"producer\":\"P\",\"price\":\"9.99\",\"tags\":\"a,b\",\"image\":\"x\","
                                      "\"count\":12,\"new\":false,\"free\":true,\"genre\":\"g\",\"size\":1000,\"date\":\"2026\"},",
                      "{}]}", 2000 * 130));
    printReplyRow ("single-quoted string hiding 1,000,000 levels",
         "['\"'," + std::string (1000000, '[') + std::string (1000000, ']') + ",\"x\"]");
    printReplyRow ("one object of 9,999 members", replyWideObject (9999));
    printReplyRow ("two objects of 9,999 members (the most the bounds take)",
                   "[" + replyWideObject (9999) + "," + replyWideObject (9999) + "]");
    printReplyRow ("one object of 200,000 members", replyWideObject (200000));
    printReplyRow ("8 MiB of 100,000 nested arrays, then filler",
         replyRepeatUntil (std::string (100000, '[') + std::string (100000, ']'), " ", "", replyCapBytes));
    printReplyRow ("8 MiB of objects of 9,999 members", replyManyWideObjects (9999, replyCapBytes));
    printReplyRow ("8 MiB of objects of 1,000 members", replyManyWideObjects (1000, replyCapBytes));
    printReplyRow ("8 MiB of objects of 100 members", replyManyWideObjects (100, replyCapBytes));
    printReplyRow ("8 MiB of arrays of 9,999 numbers", replyGridOfScalars (9999, replyCapBytes));
    printReplyRow ("8 MiB of arrays of 1,000 numbers", replyGridOfScalars (1000, replyCapBytes));
    printReplyRow ("8 MiB of small objects, 100 to an array", replyManySmallObjects (replyCapBytes));
    printReplyRow ("8 MiB in one string", replyRepeatUntil ("{\"filler\":\"", "x", "\"}", replyCapBytes));
    return 0;
}
